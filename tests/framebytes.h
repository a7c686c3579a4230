#ifndef FRAMEBYTES_H
#define FRAMEBYTES_H

// Frames as a device puts them on the line, built here from first principles
// so that tests do not check the library against itself.

#include <QByteArray>
#include <QVector>

#include <array>

namespace FrameBytes {

using Words = std::array<quint16, 8>;

inline QByteArray header()
{
    return QByteArray::fromHex("CA010014");
}

// Bytes 4 to 23 of a frame: length, its complement, checksum, data byte and
// the eight words high byte first. checksumError is added to the checksum.
inline QByteArray body(quint8 data0, const Words &words = {}, int checksumError = 0,
                       quint8 length = 0x14, quint8 lengthInv = 0xEB)
{
    QByteArray tail;
    tail.append(static_cast<char>(data0));
    for (quint16 word : words) {
        tail.append(static_cast<char>(word >> 8));
        tail.append(static_cast<char>(word & 0xFF));
    }
    quint8 sum = 0;
    for (char c : tail)
        sum = static_cast<quint8>(sum + static_cast<quint8>(c));
    QByteArray bytes;
    bytes.append(static_cast<char>(length));
    bytes.append(static_cast<char>(lengthInv));
    bytes.append(static_cast<char>(static_cast<quint8>(sum + checksumError)));
    return bytes + tail;
}

inline QByteArray frame(quint8 data0, const Words &words = {}, int checksumError = 0)
{
    return header() + body(data0, words, checksumError);
}

} // namespace FrameBytes

#endif // FRAMEBYTES_H
