// SPDX-License-Identifier: MIT
#ifndef CLOSTCOUNT_H
#define CLOSTCOUNT_H

#include "ckestrixhost.h"
#include "sdevicecounts.h"

// What the simulated device sent and the host never found, while the stream
// goes on. The device's lead over the host is what was lost plus what is on
// its way; what is on its way lies in the bytes the device sent that the
// host's frame scanner and packet parser have not reached yet, and holds at
// most one frame per frame's length of them, a part counting as one (one
// packet per shortest packet). So the lead less that bound is never more
// than was lost: a fast stream shows no loss that is only on its way, and at
// rest, with nothing on its way, the count is exact.
//
// The one frame or packet whose last bytes are taken between the two looks
// at the host is in neither; it is counted an instant later. So the loss is
// the lesser of the last two looks': a real loss is in both.
//
// Sample the host first, then the device: the device is then never behind.
class CLostCount
{
public:
    struct SLost
    {
        qint64 frames = 0;
        qint64 packets = 0;
    };

    // When the device starts, with the host's pipeline of that moment.
    void start(const CKestrixHost::SPipeline &host);
    // The loss so far; none before the second look.
    SLost update(const CKestrixHost::SPipeline &host, const SDeviceCounts &device);

private:
    CKestrixHost::SPipeline m_start;
    bool m_looked = false;
    SLost m_last; // of the last look alone
};

#endif // CLOSTCOUNT_H
