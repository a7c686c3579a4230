// SPDX-License-Identifier: MIT
#ifndef CSENDWINDOW_H
#define CSENDWINDOW_H

#include <QtGlobal>

// How many bytes a port holds for its line at most: bytes it has taken from
// its writer and the driver has not yet taken from it.
//
// Whatever the port holds when it closes is written out first, for as long
// as the line keeps taking it; the window keeps that short at the rate the
// line really runs, which may be far above or below its baud rate (a
// pseudo-terminal, a USB device that ignores the baud rate, a device that
// reads slowly). It starts at what the baud rate carries in DrainMs. It
// grows eightfold when the line took all of a full window within
// QuickDrainMs, so that a fast line does not wait for the writer's next pass
// (each pass spent growing costs a fast line a pass's worth of bytes); it
// halves, down to where it started, when the line at the rate it took bytes
// since the last pass would need more than twice DrainMs for it. A driver
// buffer that swallows a first window at once looks like a fast line for
// that one pass: the port then holds at most eight times what it swallowed.
//
// A plain state machine: the caller passes the time and guards it with its
// own lock.
class CSendWindow
{
public:
    static constexpr qint64 DrainMs = 100;
    static constexpr qint64 QuickDrainMs = 20;
    static constexpr qint64 MinSize = 512;
    static constexpr qint64 MaxSize = 4 * 1024 * 1024;
    static constexpr qint64 GrowthFactor = 8;

    // The port opened at this rate: nothing held, the window at its start.
    void restart(qint32 baudRate);

    // A writer's pass offers bytes: how many of them the port takes now
    // (0 while it holds a full window).
    qint64 take(qint64 offered, qint64 nowMs);
    // The driver took bytes the port held.
    void written(qint64 bytes, qint64 nowMs);
    // Bytes the port held will never be written (closed, device gone).
    void discard(qint64 bytes);
    void discardAll();

    qint64 held() const { return m_held; }
    qint64 size() const { return m_size; }

private:
    void adapt(qint64 nowMs);

    qint64 m_startSize = MinSize;
    qint64 m_size = MinSize;
    qint64 m_held = 0;
    qint64 m_lastTakeMs = 0;
    qint64 m_writtenSinceTake = 0;
    qint64 m_filledAtMs = -1; // when the window was last full; -1 while it is not
    bool m_drainedQuickly = false; // a full window went within QuickDrainMs
};

#endif // CSENDWINDOW_H
