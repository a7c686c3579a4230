// SPDX-License-Identifier: MIT
#ifndef DEVICEWIRE_H
#define DEVICEWIRE_H

#include <QByteArray>
#include <QtGlobal>

#include <array>

// The two formats a device speaks, built and checked here from their wire
// definitions alone, so that a run against the simulated device checks the
// library against an independent implementation rather than against itself.
//
// Frame (24 bytes): CA 01 00 14 | 14 EB | checksum | data byte | 8 words,
// high byte first; the checksum is the 8-bit sum of the last 17 bytes.
// Packet (L + 8 bytes): CA 01 | code | length L | payload | 00 | CRC-8, every
// 16-bit field high byte first; the CRC-8 (Dallas/Maxim) covers code, length
// and payload.
namespace DeviceWire {

constexpr int FrameSize = 24;
constexpr int PacketOverhead = 8;
constexpr int MaxPacketPayload = 1038; // the most a host's packet receiver holds
constexpr quint8 Sync1 = 0xCA;
constexpr quint8 Sync2 = 0x01;
// Packets with this code would start like a frame header (CA 01 00 14).
constexpr quint16 FrameCode = 0x0014;

using Words = std::array<quint16, 8>;

struct SFrameFields
{
    quint8 data0 = 0;
    Words words {};
};

// The sum of bytes 7 to 23 of a frame of FrameSize bytes.
quint8 frameChecksum(const quint8 *frame);
quint8 frameChecksum(const QByteArray &frame);
QByteArray frame(const SFrameFields &fields, int checksumError = 0);
// The fields of a 24-byte frame; the checksum is not looked at.
SFrameFields frameFields(const QByteArray &frame);

quint8 crc8(const quint8 *data, int length);
QByteArray packet(quint16 code, const QByteArray &payload);

// True when no byte after the sync pair is 0xCA. A host parses the same stream
// for frames and for packets, each parser on its own; a stray 0xCA inside a
// frame can start a packet for the packet parser, inside a packet a frame for
// the frame parser, and either can swallow the bytes that follow.
bool isClearOfSync(const QByteArray &item);

} // namespace DeviceWire

#endif // DEVICEWIRE_H
