// SPDX-License-Identifier: MIT
#ifndef CFRAMESCANNER_H
#define CFRAMESCANNER_H

#include <kestrix/scomframe.h>

#include <QByteArray>
#include <QVector>

class IKestrix;

// The state machine that finds 24-byte frames in received bytes.
//
// It matches the four header bytes one at a time, then takes the 20 bytes
// that complete the frame, turns the frame into host order and checks its
// checksum. A byte that breaks a partial header match is consumed, not tried
// again as the first header byte; a frame whose checksum fails is consumed
// whole.
//
// It is driven one of two ways, which find the same frames at the same
// bytes and leave the same state:
// - step() reads through a tool's own operations (receivedSize, takeBytes,
//   swapFrame, called through the virtual table), a take per header byte and
//   one per frame body, so that a tool derived from ours sees every take it
//   may have overridden;
// - scan() runs over bytes in memory, which the caller then removes: for the
//   tool itself, which scans its receive buffer in place under one lock.
// It keeps no other state, which lets a test or fuzzer drive it over any
// source of bytes.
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

    // Steps over the first size bytes at bytes as step() would over the same
    // bytes, and gives how many it consumed; each good frame, in host order
    // as the tool's own swapFrame makes it, is appended to frames. It stops
    // when it needs more bytes than are left (a frame body not all there),
    // or right after the frame that made frames hold maxFrames. A caller
    // that offers fewer bytes than it holds offers a frame body's worth at
    // least, or the scan may never get past a body.
    int scan(const char *bytes, int size, QVector<SComFrame> &frames, int maxFrames);

    // 0 while no header byte is matched, -1 to -3 for a partial header, -4
    // while the rest of a frame is awaited.
    int state() const { return m_state; }

private:
    // The state after the next byte of a header, from 0 to -3.
    void matchHeaderByte(quint8 byte);
    // The frame of the header and the 20 bytes at body, in wire order.
    static void fillFrame(const char *body, SComFrame &frame);

    int m_state = 0;
    QByteArray m_chunk; // reused for every take
};

#endif // CFRAMESCANNER_H
