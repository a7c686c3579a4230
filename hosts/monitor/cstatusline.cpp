// SPDX-License-Identifier: MIT
#include "cstatusline.h"

CStatusLine::CStatusLine()
{
    m_clock.start();
}

QString CStatusLine::update(qint64 bytesIn, qint64 bytesOut, qint64 frames, qint64 packets)
{
    const qint64 nowMs = m_clock.elapsed();
    const qint64 spanMs = nowMs - m_lastMs;
    if (spanMs > 0) {
        const double instant = (frames - m_lastFrames) * 1000.0 / static_cast<double>(spanMs);
        // Smoothed, so that a rate of a few frames a second does not jump
        // with every frame that falls into one interval or the next.
        m_framesPerSecond = m_lastMs == 0 ? instant : 0.7 * m_framesPerSecond + 0.3 * instant;
        m_lastMs = nowMs;
        m_lastFrames = frames;
    }
    return QStringLiteral("in %1 B  out %2 B  frames %3 (%4/s)  packets %5")
        .arg(bytesIn)
        .arg(bytesOut)
        .arg(frames)
        .arg(m_framesPerSecond, 0, 'f', 1)
        .arg(packets);
}
