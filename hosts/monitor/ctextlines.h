// SPDX-License-Identifier: MIT
#ifndef CTEXTLINES_H
#define CTEXTLINES_H

#include <QByteArray>
#include <QVector>

// Bytes of one direction cut into lines of text at their line ends, for a
// view of a device that talks in text. A line ends at \n (a \r before it goes
// with it); one that grows past MaxLine is cut there, and one that waits for
// its end too long (a prompt) can be taken as it is.
//
// Plain code: no thread, no I/O.
class CTextLines
{
public:
    static constexpr int MaxLine = 1024;

    struct SLine
    {
        qint64 timeMs; // when its first byte came
        QByteArray bytes; // without its end
    };

    // The lines that these bytes, which came at timeMs, complete.
    QVector<SLine> feed(const QByteArray &bytes, qint64 timeMs);
    // The line begun and not ended, if its first byte came at or before
    // sinceMs (any, for the end of a run).
    QVector<SLine> takeWaiting(qint64 sinceMs);
    // A line is begun and not ended; when its first byte came.
    bool isWaiting() const { return !m_partial.isEmpty(); }
    qint64 waitingSinceMs() const { return m_partialMs; }

private:
    QByteArray m_partial;
    qint64 m_partialMs = 0;
};

#endif // CTEXTLINES_H
