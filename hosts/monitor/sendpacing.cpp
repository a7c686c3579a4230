// SPDX-License-Identifier: MIT
#include "sendpacing.h"

#include <QtGlobal>

namespace {

// With next at -1, no byte known yet, a final CR counts as a line end.
bool endsLine(char byte, int next)
{
    return byte == '\n' || (byte == '\r' && next != '\n');
}

} // namespace

int SSendPacing::pieceLength(const char *ahead, int size, int limit) const
{
    const int most = qMin(size, limit);
    if (most <= 0)
        return 0;
    if (charDelayMs > 0)
        return 1;
    if (lineDelayMs <= 0)
        return most;
    for (int i = 0; i < most; ++i) {
        // Looks as far as size, not most, so a CR at the limit still sees its LF; the cast keeps
        // byte 0xFF apart from -1.
        const int next = i + 1 < size ? static_cast<unsigned char>(ahead[i + 1]) : -1;
        if (endsLine(ahead[i], next))
            return i + 1;
    }
    return most;
}

int SSendPacing::pauseAfter(char last, int next) const
{
    return charDelayMs + (endsLine(last, next) ? lineDelayMs : 0);
}
