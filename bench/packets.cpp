// SPDX-License-Identifier: MIT
// Row 5: the packet receive state machine over a stream of packets, and the
// CRC-8 routine on its own, in MB/s.
#include "rows.h"

#include "packets/cpacketparser.h"
#include <kestrixwire/packetformat.h>

#include <array>
#include <random>

namespace Bench {

namespace {

// CRC-8/MAXIM-DOW the usual fast way, one table look-up per byte; the
// reference for the library's crc8 and the checker of the benchmark's own
// packets.
class TableCrc8
{
public:
    constexpr TableCrc8()
    {
        for (int value = 0; value < 256; ++value) {
            quint8 crc = static_cast<quint8>(value);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<quint8>((crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1);
            m_table[static_cast<std::size_t>(value)] = crc;
        }
    }

    quint8 operator()(const quint8 *data, std::size_t length, quint8 crc = 0) const
    {
        for (std::size_t i = 0; i < length; ++i)
            crc = m_table[crc ^ data[i]];
        return crc;
    }

private:
    std::array<quint8, 256> m_table {};
};

constexpr TableCrc8 tableCrc8;

// About mib MiB of packets with payloads of payloadSize random bytes, built
// here with the reference CRC. count receives the number of packets.
QByteArray packetStream(int mib, int payloadSize, int &count)
{
    std::mt19937 random(static_cast<quint32>(payloadSize));
    const int packetSize = payloadSize + 8;
    count = mib * 1024 * 1024 / packetSize;
    QByteArray stream(count * packetSize, Qt::Uninitialized);
    auto *bytes = reinterpret_cast<quint8 *>(stream.data());
    for (int packet = 0; packet < count; ++packet, bytes += packetSize) {
        const auto code = static_cast<quint16>(packet);
        bytes[0] = 0xCA;
        bytes[1] = 0x01;
        bytes[2] = static_cast<quint8>(code >> 8);
        bytes[3] = static_cast<quint8>(code);
        bytes[4] = static_cast<quint8>(payloadSize >> 8);
        bytes[5] = static_cast<quint8>(payloadSize);
        for (int i = 0; i < payloadSize; ++i)
            bytes[6 + i] = static_cast<quint8>(random());
        bytes[6 + payloadSize] = 0x00;
        bytes[7 + payloadSize] = tableCrc8(bytes + 2, static_cast<std::size_t>(4 + payloadSize));
    }
    return stream;
}

// Passes as parseLoop makes them, each over what arrived in one interval; at
// the receive rates of row 1 that is a few hundred kilobytes. Each pass goes
// to the parser in bulk feeds, as the analyser gives it.
constexpr int PassSize = 256 * 1024;

Outcome parse(const QByteArray &stream, int packets)
{
    CPacketParser parser;
    const auto *bytes = reinterpret_cast<const quint8 *>(stream.constData());
    int good = 0;
    const qint64 startNs = nowNs();
    for (int pass = 0; pass < stream.size(); pass += PassSize) {
        parser.beginPass();
        const int end = qMin(stream.size(), pass + PassSize);
        for (int at = pass; at < end;) {
            bool found = false;
            at += parser.feed(bytes + at, end - at, found);
            good += found ? 1 : 0;
        }
    }
    const qint64 endNs = nowNs();
    if (good != packets)
        return Outcome::failed(QStringLiteral("%1 of %2 packets delivered").arg(good).arg(packets));
    return Outcome::of(stream.size() / ((endNs - startNs) / 1e3));
}

// Keeps the compiler from dropping CRCs whose values nothing uses.
volatile unsigned crcSink = 0;

// A CRC over a whole packet's covered bytes, as the parser needs it.
constexpr int CrcPiece = PacketFormat::FieldsSize + PacketFormat::MaxReceivedPayload;

template <class Crc>
Outcome crcRate(const QByteArray &stream, Crc crc)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(stream.constData());
    const int pieces = stream.size() / CrcPiece;
    unsigned folded = 0;
    const qint64 startNs = nowNs();
    for (int piece = 0; piece < pieces; ++piece)
        folded += crc(bytes + static_cast<std::ptrdiff_t>(piece) * CrcPiece, CrcPiece);
    const qint64 endNs = nowNs();
    crcSink = folded;
    return Outcome::of(static_cast<double>(pieces) * CrcPiece / ((endNs - startNs) / 1e3));
}

Outcome libraryCrc(const QByteArray &stream)
{
    return crcRate(stream, [](const quint8 *data, int length) { return crc8(data, static_cast<quint16>(length)); });
}

Outcome referenceCrc(const QByteArray &stream)
{
    return crcRate(stream,
                   [](const quint8 *data, int length) { return tableCrc8(data, static_cast<std::size_t>(length)); });
}

// The library's crc8 over every packet's covered bytes in a stream of
// packetSize-byte packets, per byte of the whole stream: what the parser
// cannot do without, and so the most it can reach.
Outcome packetCrcs(const QByteArray &stream, int packetSize)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(stream.constData());
    const int packets = stream.size() / packetSize;
    const auto covered = static_cast<quint16>(packetSize - 4);
    unsigned folded = 0;
    const qint64 startNs = nowNs();
    for (int packet = 0; packet < packets; ++packet)
        folded += crc8(bytes + static_cast<std::ptrdiff_t>(packet) * packetSize + 2, covered);
    const qint64 endNs = nowNs();
    crcSink = folded;
    return Outcome::of(stream.size() / ((endNs - startNs) / 1e3));
}

} // namespace

void packetParsing(Table &table, const Config &config)
{
    // The two agree on the published check value, or nothing below means much.
    const QByteArray check("123456789");
    const auto *checkBytes = reinterpret_cast<const quint8 *>(check.constData());
    QString agreement;
    if (crc8(checkBytes, 9) != 0xA1 || tableCrc8(checkBytes, 9) != 0xA1)
        agreement = QStringLiteral("crc8 or the reference misses the check value 0xA1");

    for (int payload : {0, 16, 1034}) {
        int packets = 0;
        const QByteArray stream = packetStream(config.parseMiB, payload, packets);
        Samples ours, reference;
        for (int run = 0; run < config.runs; ++run) {
            record(ours, parse(stream, packets), run);
            record(reference, packetCrcs(stream, payload + 8), run);
        }
        table.add({QStringLiteral("5"),
                   QStringLiteral("packet parsing, %1 MiB of %2-byte payloads").arg(config.parseMiB).arg(payload),
                   QStringLiteral("MB/s"),
                   ours,
                   QStringLiteral("crc8 alone over the same packets"),
                   reference,
                   {}});
    }

    int packets = 0;
    const QByteArray stream = packetStream(config.parseMiB, 1034, packets);
    Samples ours, reference;
    for (int run = 0; run < config.runs; ++run) {
        record(ours, libraryCrc(stream), run);
        record(reference, referenceCrc(stream), run);
    }
    table.add({QStringLiteral("5"),
               QStringLiteral("crc8 alone, %1 MiB in %2-byte pieces").arg(config.parseMiB).arg(CrcPiece),
               QStringLiteral("MB/s"), ours, QStringLiteral("table-driven CRC-8/MAXIM-DOW"), reference, agreement});
}

} // namespace Bench
