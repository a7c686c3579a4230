// SPDX-License-Identifier: MIT
#include "ctextlines.h"

// Gathers bytes into a partial line kept between calls, and hands it out when a line end comes,
// when it is full or when the caller stops waiting.
QVector<CTextLines::SLine> CTextLines::feed(const QByteArray &bytes, qint64 timeMs)
{
    QVector<SLine> lines;
    int start = 0;
    while (start < bytes.size()) {
        if (m_partial.isEmpty())
            m_partialMs = timeMs;
        const int end = bytes.indexOf('\n', start);
        const int stop = end < 0 ? bytes.size() : end;
        const int room = MaxLine - m_partial.size();
        // With 1024 bytes waiting, room is 0: the line goes out, no byte is consumed, and the next
        // pass has full room.
        if (stop - start > room) {
            m_partial.append(bytes.constData() + start, room);
            lines.append({m_partialMs, m_partial});
            m_partial.clear();
            start += room;
            continue;
        }
        m_partial.append(bytes.constData() + start, stop - start);
        if (end < 0)
            break;
        // Looked for in m_partial, not in bytes, as the \r may have come in an earlier read.
        if (m_partial.endsWith('\r'))
            m_partial.chop(1);
        lines.append({m_partialMs, m_partial});
        m_partial.clear();
        start = end + 1;
    }
    return lines;
}

QVector<CTextLines::SLine> CTextLines::takeWaiting(qint64 sinceMs)
{
    if (m_partial.isEmpty() || m_partialMs > sinceMs)
        return {};
    const QVector<SLine> waiting {{m_partialMs, m_partial}};
    m_partial.clear();
    return waiting;
}
