// SPDX-License-Identifier: MIT
// What a device sends, made into what the terminal view shows, over arbitrary
// bytes cut into reads anywhere: whatever comes, what reaches the terminal
// outside the runs it shows in reverse video is UTF-8 without a control byte
// but for those that pass (BEL, BS, TAB, LF, CR, and ESC of a sequence), and
// reading the shown runs back gives every byte the device sent.
#include "cterminaltext.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

const QByteArray ReverseOn = "\033[7m";
const QByteArray ReverseOff = "\033[27m";

// The screen's bytes outside the reverse-video runs, and the bytes read back
// from the whole of it.
void split(const QByteArray &screen, QByteArray *outside, QByteArray *device)
{
    int at = 0;
    while (at < screen.size()) {
        const int start = screen.indexOf(ReverseOn, at);
        const int end = start < 0 ? -1 : screen.indexOf(ReverseOff, start);
        if (start < 0 || end < 0) {
            *outside += screen.mid(at);
            *device += screen.mid(at);
            return;
        }
        *outside += screen.mid(at, start - at);
        *device += screen.mid(at, start - at);
        const QByteArray shown = screen.mid(start + ReverseOn.size(), end - start - ReverseOn.size());
        for (int i = 0; i < shown.size();) {
            if (shown.at(i) == '\\' && i + 3 < shown.size()) {
                *device += QByteArray::fromHex(shown.mid(i + 2, 2));
                i += 4;
            } else {
                *device += shown.at(i++);
            }
        }
        at = end + ReverseOff.size();
    }
}

bool passes(unsigned char byte)
{
    return byte >= 0x20 || byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == '\n' || byte == '\r' || byte == 0x1B;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte: a map, and where the reads are cut.
    const CLineMap map(data[0] & 0x3F);
    const int cut = 1 + (data[0] >> 6) * 7;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));

    CTerminalText text(true);
    text.setMap(map);
    QByteArray screen;
    for (int at = 0; at < bytes.size(); at += cut)
        text.feed(bytes.mid(at, cut), 1000, screen);
    text.flushPending(screen);

    QByteArray outside;
    QByteArray device;
    split(screen, &outside, &device);
    for (const char byte : outside) {
        if (!passes(static_cast<unsigned char>(byte)))
            std::abort();
    }
    const QString decoded = QString::fromUtf8(outside);
    if (decoded.toUtf8() != outside)
        std::abort(); // not UTF-8
    for (const QChar c : decoded) {
        if (c.unicode() >= 0x80 && c.unicode() < 0xA0)
            std::abort(); // a C1 control
    }
    // The device's own escape sequences may look like the runs: without
    // them, the runs read back give the device's bytes as the map made them.
    const QByteArray mapped = map.apply(bytes);
    if (!mapped.contains("\033[") && device != mapped)
        std::abort();

    // The rest of what it does, for the sanitizers: stamps, a status row,
    // hex, a line of the monitor's own.
    CTerminalText other(false, false);
    other.setTimestamps(EventFormat::Timestamp::Delta);
    other.setStatusRow(24);
    QByteArray more;
    other.feed(bytes, 1000, more);
    other.setHex(true, more);
    other.feed(bytes.left(40), 2000, more);
    other.setHex(false, more);
    other.startLine(more);
    other.takeStatusHit();
    return 0;
}
