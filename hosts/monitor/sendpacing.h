// SPDX-License-Identifier: MIT
#ifndef SENDPACING_H
#define SENDPACING_H

#include <QByteArray>

// How slowly bytes go to a device that cannot take them at the line's pace
// (--char-delay, --line-delay): a piece at a time, with a pause after each.
// With a character delay every byte is a piece of its own; with only a line
// delay a line is one. A line ends at LF, or at a CR that no LF follows (the
// Enter key in a terminal).
//
// Plain code: no thread, no I/O.
struct SSendPacing
{
    static constexpr int MaxDelayMs = 60000;

    int charDelayMs = 0;
    int lineDelayMs = 0;

    bool isPaced() const { return charDelayMs > 0 || lineDelayMs > 0; }
    // Of the size bytes ahead, how many go in the next piece, at most
    // limit: a byte ahead beyond the limit tells a CR LF from a lone CR.
    int pieceLength(const char *ahead, int size, int limit) const;
    // The pause after a piece whose last byte is last; next is the byte
    // after it, or -1 when there is none yet.
    int pauseAfter(char last, int next) const;
};

#endif // SENDPACING_H
