// SPDX-License-Identifier: MIT
#include <kestrixwire/packetformat.h>

#include <cstddef>
#include <cstring>

namespace {

// The CRC over any number of bytes: a packet's CRC covers 4 + L bytes, which
// passes 65535 for the longest payloads.
quint8 crc8Over(const quint8 *data, std::size_t length)
{
    quint8 crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<quint8>((crc & 0x01) ? (crc >> 1) ^ 0x8C : crc >> 1);
    }
    return crc;
}

} // namespace

quint8 crc8(const quint8 *data, quint16 length)
{
    return crc8Over(data, length);
}

QByteArray buildPacket(SPacketHeader header, const quint8 *payload)
{
    using namespace PacketFormat;

    const int length = header.m_length;
    if (length > 0 && !payload)
        return QByteArray();

    // Sized to this packet rather than to the receiver's work buffer, so that
    // every length the field can carry is sent whole.
    QByteArray packet(length + Overhead, Qt::Uninitialized);
    auto *bytes = reinterpret_cast<quint8 *>(packet.data());
    bytes[0] = Sync1;
    bytes[1] = Sync2;
    bytes[2] = static_cast<quint8>(header.m_code >> 8);
    bytes[3] = static_cast<quint8>(header.m_code & 0xFF);
    bytes[4] = static_cast<quint8>(header.m_length >> 8);
    bytes[5] = static_cast<quint8>(header.m_length & 0xFF);
    if (length > 0)
        std::memcpy(bytes + HeaderSize, payload, static_cast<std::size_t>(length));
    bytes[HeaderSize + length] = 0x00;
    bytes[HeaderSize + length + 1] = crc8Over(bytes + SyncSize, static_cast<std::size_t>(FieldsSize + length));
    return packet;
}
