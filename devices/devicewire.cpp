// SPDX-License-Identifier: MIT
#include "devicewire.h"

namespace DeviceWire {

namespace {

// Builds and checks frames and packets with shifts on single bytes, so the host's byte order plays
// no part. Both builders lay out the covered bytes first and derive the check from them
// afterwards. Nothing is kept between calls.
void appendWord(QByteArray &bytes, quint16 word)
{
    bytes.append(static_cast<char>(word >> 8));
    bytes.append(static_cast<char>(word & 0xFF));
}

quint8 byteAt(const QByteArray &bytes, int index)
{
    return static_cast<quint8>(bytes.at(index));
}

} // namespace

quint8 frameChecksum(const quint8 *frame)
{
    quint8 sum = 0;
    for (int i = 7; i < FrameSize; ++i)
        sum = static_cast<quint8>(sum + frame[i]);
    return sum;
}

quint8 frameChecksum(const QByteArray &frame)
{
    // The pointer overload reads a full frame, so a shorter array is summed here only as far as it
    // goes; 7 bytes or fewer give 0.
    if (frame.size() >= FrameSize)
        return frameChecksum(reinterpret_cast<const quint8 *>(frame.constData()));
    quint8 sum = 0;
    for (int i = 7; i < frame.size(); ++i)
        sum = static_cast<quint8>(sum + byteAt(frame, i));
    return sum;
}

QByteArray frame(const SFrameFields &fields, int checksumError)
{
    // Filled in place: the simulated device builds millions of these a second.
    QByteArray bytes(FrameSize, '\0');
    char *out = bytes.data();
    const quint8 header[] = {Sync1, Sync2, 0x00, 0x14, 0x14, 0xEB};
    for (quint8 byte : header)
        *out++ = static_cast<char>(byte);
    ++out; // the checksum, below
    *out++ = static_cast<char>(fields.data0);
    for (quint16 word : fields.words) {
        *out++ = static_cast<char>(word >> 8);
        *out++ = static_cast<char>(word & 0xFF);
    }
    // The sum leaves out byte 6 itself, so it can be taken in place. The error is added modulo
    // 256: 1 makes the checksum wrong, 256 would leave it right.
    bytes[6] = static_cast<char>(static_cast<quint8>(frameChecksum(bytes) + checksumError));
    return bytes;
}

SFrameFields frameFields(const QByteArray &frame)
{
    SFrameFields fields;
    // A short array gives all-zero fields, the same as a frame of zeros, so the caller has to
    // check the size.
    if (frame.size() < FrameSize)
        return fields;
    fields.data0 = byteAt(frame, 7);
    for (int i = 0; i < 8; ++i)
        fields.words[static_cast<std::size_t>(i)] =
            static_cast<quint16>(byteAt(frame, 8 + 2 * i) << 8 | byteAt(frame, 9 + 2 * i));
    return fields;
}

quint8 crc8(const quint8 *data, int length)
{
    quint8 crc = 0;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        // Low bit first, with the polynomial in reflected form: a single byte 0x80 shifts down to
        // 0x01 in seven rounds, and the eighth gives 0x8C.
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<quint8>((crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1);
    }
    return crc;
}

QByteArray packet(quint16 code, const QByteArray &payload)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(Sync1));
    bytes.append(static_cast<char>(Sync2));
    appendWord(bytes, code);
    appendWord(bytes, static_cast<quint16>(payload.size()));
    bytes.append(payload);
    // Skips the sync pair; with an empty payload the CRC still covers the four bytes of code and
    // length.
    const quint8 crc = crc8(reinterpret_cast<const quint8 *>(bytes.constData()) + 2, bytes.size() - 2);
    bytes.append('\0');
    bytes.append(static_cast<char>(crc));
    return bytes;
}

bool isClearOfSync(const QByteArray &item)
{
    // Starting at index 2 passes over the item's own sync byte but includes its checksum or CRC.
    return item.indexOf(static_cast<char>(Sync1), 2) < 0;
}

} // namespace DeviceWire
