// SPDX-License-Identifier: MIT
#ifndef CFRAMESCANNER_H
#define CFRAMESCANNER_H

#include <kestrix/scomframe.h>

#include <QByteArray>

class IKestrix;

// The state machine that finds 24-byte frames in received bytes.
//
// It matches the four header bytes one at a time, then takes the 20 bytes
// that complete the frame, turns the frame into host order and checks its
// checksum. A byte that breaks a partial header match is consumed, not tried
// again as the first header byte; a frame whose checksum fails is consumed
// whole.
//
// It reads through the tool's own operations (receivedSize, takeBytes,
// swapFrame, called through the virtual table), so that it competes with the
// host's takes on the same buffer under the same lock. It keeps no other
// state, which lets a test or fuzzer drive it over any source of bytes.
//
// Not thread-safe: one thread drives an instance.
class CFrameScanner
{
public:
    enum class Step {
        TookNothing, // too few bytes for the step: the rest has not arrived yet
        TookBytes, // part of a header, noise, or a frame whose checksum failed
        FoundFrame, // a good frame, in host order
    };

    // One step over the bytes that source offers. On FoundFrame, frame holds
    // the frame.
    Step step(IKestrix &source, SComFrame &frame);

    // 0 while no header byte is matched, -1 to -3 for a partial header, -4
    // while the rest of a frame is awaited.
    int state() const { return m_state; }

private:
    int m_state = 0;
    QByteArray m_chunk; // reused for every take
};

#endif // CFRAMESCANNER_H
