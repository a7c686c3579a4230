// SPDX-License-Identifier: MIT
#ifndef KESTRIXWIRE_PACKETFORMAT_H
#define KESTRIXWIRE_PACKETFORMAT_H

#include <kestrix/spacketheader.h>

#include <QByteArray>

// The variable-length packet format: its layout, its CRC-8 and its builder.
// Compiled into the library and into each host that builds packets itself:
// plain code, no state, nothing exported.

/// The variable-length packet on the line, every 16-bit field high byte first:
///
///     0xCA 0x01 | code (2) | length L (2) | payload (L) | 0x00 | CRC-8
///
/// The CRC covers code, length and payload; the sync pair and the 16-bit check
/// field (whose high byte is always 0) are outside it. Nothing is escaped, so
/// the sync bytes may also occur inside a packet.
namespace PacketFormat {

constexpr quint8 Sync1 = 0xCA; ///< the packet's first byte
constexpr quint8 Sync2 = 0x01; ///< the packet's second byte

constexpr int SyncSize = 2; ///< the sync pair
constexpr int FieldsSize = 4; ///< code and length
constexpr int HeaderSize = SyncSize + FieldsSize; ///< bytes before the payload
constexpr int CheckSize = 2; ///< the check field: 0x00 and the CRC-8
constexpr int Overhead = HeaderSize + CheckSize; ///< a packet is L + 8 bytes

/// The receiver keeps code, length and payload of the packet in hand in a
/// work buffer of this size, which bounds the payloads it accepts.
constexpr int WorkBufferSize = 1042;
/// The longest payload a receiver accepts: 1038 bytes.
constexpr int MaxReceivedPayload = WorkBufferSize - FieldsSize;

} // namespace PacketFormat

/// CRC-8/MAXIM-DOW (the Dallas/Maxim 1-Wire CRC): polynomial 0x31 reflected
/// (0x8C), initial value 0, no final XOR, computed bit by bit. Pure; any thread.
quint8 crc8(const quint8 *data, quint16 length);

/// The header.m_length + 8 bytes of the packet that carries header.m_code and
/// the header.m_length bytes at payload. The payload is not read when the
/// length is 0 and may then be null; a null payload with a length above 0 is
/// refused with an empty array. Payloads of any length the field can carry
/// are built whole. Pure; any thread.
QByteArray buildPacket(SPacketHeader header, const quint8 *payload);

#endif // KESTRIXWIRE_PACKETFORMAT_H
