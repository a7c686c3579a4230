// SPDX-License-Identifier: MIT
#include "port/portline.h"

#include <climits>

#include <sys/file.h>
#include <sys/ioctl.h>

#if defined(Q_OS_LINUX)
// The kernel's own attributes, which carry any rate as a number (QSerialPort
// sets rates without a Bnnn constant this way). They clash with <termios.h>,
// which this file therefore does not include.
#include <asm/termbits.h>
#else
#include <termios.h>
#endif

namespace PortLine {

qint32 runningBaudRate(Handle handle)
{
#if defined(Q_OS_LINUX)
    struct termios2 attributes
    {
    };
    if (::ioctl(handle, TCGETS2, &attributes) != 0)
        return UnknownBaudRate;
    const speed_t speed = attributes.c_ospeed;
#else
    // Elsewhere (the BSDs, macOS) a speed is the rate itself.
    struct termios attributes
    {
    };
    if (::tcgetattr(handle, &attributes) != 0)
        return UnknownBaudRate;
    const speed_t speed = ::cfgetospeed(&attributes);
#endif
    return speed > static_cast<speed_t>(INT_MAX) ? INT_MAX : static_cast<qint32>(speed);
}

bool lock(Handle handle)
{
    // The lock terminal programs take: on the open file, so that another
    // opening of the same device, by any program, is refused it.
    return ::flock(handle, LOCK_EX | LOCK_NB) == 0;
}

void unlock(Handle handle)
{
    ::flock(handle, LOCK_UN);
}

} // namespace PortLine
