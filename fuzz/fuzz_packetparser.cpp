// SPDX-License-Identifier: MIT
// The packet state machine over arbitrary bytes and passes.
//
// Input: records of [control][length][length bytes]. Each record is one pass
// that feeds its bytes, preceded by (control % 16) passes without bytes, so
// the idle limit is crossed as often as not. Every packet delivered, built
// again from its header and payload, must be exactly the stream bytes that
// end with the byte that completed it. A second parser takes each pass in
// bulk feeds and must deliver the same packets, completed by the same bytes.
#include "packets/cpacketparser.h"
#include <kestrixwire/packetformat.h>

#include <QByteArray>
#include <QVector>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A packet delivered: where in the stream it ended, and the packet built
// again from its header and payload.
struct Delivered
{
    int end;
    QByteArray packet;
    bool operator==(const Delivered &other) const { return end == other.end && packet == other.packet; }
};

Delivered delivered(const CPacketParser &parser, int end)
{
    const SPacketHeader header = parser.header();
    if (header.m_length > PacketFormat::MaxReceivedPayload)
        std::abort();
    return {end, buildPacket(header, parser.payload())};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CPacketParser parser;
    CPacketParser bulk;
    QByteArray stream;
    QVector<Delivered> byByte;
    QVector<Delivered> inBulk;
    size_t at = 0;
    while (at + 2 <= size) {
        const unsigned emptyPasses = data[at] % 16;
        const int length = static_cast<int>(qMin<size_t>(data[at + 1], size - at - 2));
        at += 2;
        for (unsigned i = 0; i <= emptyPasses; ++i) {
            parser.beginPass();
            bulk.beginPass();
        }
        const int passStart = stream.size();
        stream.append(reinterpret_cast<const char *>(data + at), length);
        for (int i = 0; i < length; ++i) {
            if (parser.feed(data[at + static_cast<size_t>(i)]))
                byByte.append(delivered(parser, passStart + i + 1));
        }
        for (int taken = 0; taken < length;) {
            bool found = false;
            const int used = bulk.feed(data + at + static_cast<size_t>(taken), length - taken, found);
            if (used <= 0 || used > length - taken)
                std::abort();
            taken += used;
            if (found)
                inBulk.append(delivered(bulk, passStart + taken));
        }
        at += static_cast<size_t>(length);
    }
    if (byByte != inBulk)
        std::abort();
    for (const Delivered &packet : byByte) {
        if (packet.packet.size() > packet.end
            || std::memcmp(packet.packet.constData(), stream.constData() + packet.end - packet.packet.size(),
                           static_cast<size_t>(packet.packet.size()))
                   != 0)
            std::abort();
    }
    return 0;
}
