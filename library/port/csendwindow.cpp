// SPDX-License-Identifier: MIT
#include "port/csendwindow.h"

namespace {

constexpr qint64 BitsPerByte = 10; // start, 8 data and stop bit

} // namespace

void CSendWindow::restart(qint32 baudRate)
{
    // 115200 baud gives 1152 bytes; 9600 gives only 96, which the next line raises to 512.
    const qint64 lineBytes = baudRate > 0 ? qint64(baudRate) / BitsPerByte * DrainMs / 1000 : 0;
    m_startSize = qBound(MinSize, lineBytes, MaxSize);
    m_size = m_startSize;
    m_held = 0;
    m_lastTakeMs = 0;
    m_writtenSinceTake = 0;
    m_filledAtMs = -1;
    m_drainedQuickly = false;
}

qint64 CSendWindow::take(qint64 offered, qint64 nowMs)
{
    adapt(nowMs);
    // After a halving m_held can exceed m_size; the negative room then becomes 0.
    const qint64 taken = qBound(qint64(0), m_size - m_held, offered);
    m_held += taken;
    if (taken > 0 && m_held >= m_size)
        m_filledAtMs = nowMs;
    return taken;
}

void CSendWindow::adapt(qint64 nowMs)
{
    const qint64 elapsedMs = nowMs - m_lastTakeMs;
    // With a 4096-byte window and 10 ms since the last pass, fewer than 205 written bytes halve
    // it.
    if (m_drainedQuickly) {
        m_size = qMin(GrowthFactor * m_size, MaxSize);
    } else if (m_held > 0 && elapsedMs > 0 && m_writtenSinceTake * 2 * DrainMs < m_size * elapsedMs) {
        // The line was busy all along (what it holds never ran out between
        // passes), so what it took is the rate it runs at.
        m_size = qMax(m_size / 2, m_startSize);
    }
    m_drainedQuickly = false;
    m_lastTakeMs = nowMs;
    m_writtenSinceTake = 0;
}

void CSendWindow::written(qint64 bytes, qint64 nowMs)
{
    m_held = qMax(qint64(0), m_held - bytes);
    m_writtenSinceTake += bytes;
    if (m_held == 0 && m_filledAtMs >= 0) {
        m_drainedQuickly = nowMs - m_filledAtMs <= QuickDrainMs;
        m_filledAtMs = -1;
    }
}

void CSendWindow::discard(qint64 bytes)
{
    m_held = qMax(qint64(0), m_held - bytes);
    if (m_held == 0)
        m_filledAtMs = -1;
}

void CSendWindow::discardAll()
{
    discard(m_held);
}
