// SPDX-License-Identifier: MIT
#include "packets/cpacketparser.h"
#include <kestrixwire/packetformat.h>

#include <QRandomGenerator>
#include <QVector>
#include <QtTest>

namespace {

// Packets as a device puts them on the line, framed here with a CRC of the
// test's own (most significant bit first over bit-reversed bytes, a different
// road to the same CRC) so that the library is not checked against itself.
quint8 reversed(quint8 byte)
{
    // Each round shifts the bits gathered so far up and adds the lowest bit of byte below them, so
    // 0x01 comes back as 0x80.
    quint8 result = 0;
    for (int bit = 0; bit < 8; ++bit, byte >>= 1)
        result = static_cast<quint8>(result << 1 | (byte & 1));
    return result;
}

// The register starts at 0, so no bytes give 0x00. For the single byte 0x01 it starts at 0x80,
// runs through 0x31, 0x62, 0xC4, 0xB9, 0x43, 0x86 and 0x3D to 0x7A, and turning that round gives
// 0x5E, as the crc table expects.
quint8 referenceCrc(const QByteArray &bytes)
{
    quint8 crc = 0;
    for (char c : bytes) {
        crc ^= reversed(static_cast<quint8>(c));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<quint8>((crc & 0x80) ? (crc << 1) ^ 0x31 : crc << 1);
    }
    return reversed(crc);
}

// The CRC covers code, length and payload, but neither the sync bytes nor the zero byte before the
// CRC. length goes into the header as given, without a check against the payload. A crcError of 1
// spoils the last byte alone, turning DE into DF.
QByteArray wirePacket(quint16 code, const QByteArray &payload, quint16 length, int crcError = 0)
{
    QByteArray covered;
    covered.append(static_cast<char>(code >> 8));
    covered.append(static_cast<char>(code & 0xFF));
    covered.append(static_cast<char>(length >> 8));
    covered.append(static_cast<char>(length & 0xFF));
    covered.append(payload);
    const auto crc = static_cast<quint8>(referenceCrc(covered) + crcError);
    // The zero is added as a char, because a string literal "\0" would append nothing.
    return QByteArray::fromHex("CA01") + covered + '\0' + static_cast<char>(crc);
}

QByteArray wirePacket(quint16 code, const QByteArray &payload)
{
    return wirePacket(code, payload, static_cast<quint16>(payload.size()));
}

// A payload in which every byte value occurs, the sync bytes included.
QByteArray pattern(int size)
{
    // The factor 7 is odd, so 256 bytes in a row hold each value once: 0x03, 0x0A, 0x11 and so on,
    // with 0xCA at index 65. A shorter array lacks some values.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

struct Packet
{
    quint16 code;
    QByteArray payload;
    bool operator==(const Packet &other) const { return code == other.code && payload == other.payload; }
};

using Packets = QVector<Packet>;
using Passes = QVector<QByteArray>; // the bytes each pass takes; empty for a pass without bytes

// How a pass's bytes go in: one feed per byte, or all of them in bulk feeds
// (the analyser's way), which must come to the same.
enum class Feeding { ByteByByte, InBulk };

// Runs the passes through a fresh parser, as the analyser's loop does, and
// collects what it delivers.
Packets parse(const Passes &passes, Feeding feeding)
{
    CPacketParser parser;
    Packets delivered;
    // Copies the payload before the parser is fed again, so the result does not hang on the
    // parser's buffer.
    const auto deliver = [&parser, &delivered] {
        const SPacketHeader header = parser.header();
        delivered.append(
            {header.m_code, QByteArray(reinterpret_cast<const char *>(parser.payload()), header.m_length)});
    };
    for (const QByteArray &pass : passes) {
        // Called for an empty pass too: with no bytes to feed, this call is all that tells the
        // parser of the pass.
        parser.beginPass();
        if (feeding == Feeding::ByteByByte) {
            for (char byte : pass) {
                if (parser.feed(static_cast<quint8>(byte)))
                    deliver();
            }
            continue;
        }
        const auto *bytes = reinterpret_cast<const quint8 *>(pass.constData());
        for (int left = pass.size(); left > 0;) {
            bool found = false;
            // A feed may take fewer bytes than it is offered. A packet it finds is delivered
            // before the rest goes in, so several packets in one pass are each collected.
            const int used = parser.feed(bytes, left, found);
            if (used <= 0 || used > left)
                return {}; // it must always move on, and never past the end
            bytes += used;
            left -= used;
            if (found)
                deliver();
        }
    }
    return delivered;
}

Passes emptyPasses(int count)
{
    return Passes(count);
}

// In order: sync CA01, code 0010, length 0002, payload AA55, the zero byte and the CRC DE.
const QByteArray Good = QByteArray::fromHex("CA0100100002AA5500DE");
const Packet GoodPacket {0x0010, QByteArray::fromHex("AA55")};
const QByteArray Empty = QByteArray::fromHex("CA0100100000004A");
const Packet EmptyPacket {0x0010, QByteArray()};

} // namespace

// Lets a list of packets be a test data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Packet)

namespace QTest {
template <>
char *toString(const Packets &packets)
{
    // GoodPacket reads "10:aa55(2) ". Payloads are cut to 16 bytes to keep a failure readable, and
    // the size in brackets still shows a wrong length. QtTest frees the returned text with
    // delete[], hence qstrdup.
    QByteArray text;
    for (const Packet &packet : packets)
        text += QByteArray::number(packet.code, 16) + ':' + packet.payload.left(16).toHex() + "("
                + QByteArray::number(packet.payload.size()) + ") ";
    return qstrdup(text.isEmpty() ? "none" : text.constData());
}
} // namespace QTest

class TestPacketFormat : public QObject
{
    Q_OBJECT

private slots:
    void crc_data();
    void crc();
    void build_data();
    void build();
    void parseStream_data();
    void parseStream();
    void parseRandomStream();
};

void TestPacketFormat::crc_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");

    QTest::newRow("check value") << QByteArray("123456789") << 0xA1;
    QTest::newRow("no bytes") << QByteArray() << 0x00;
    QTest::newRow("one bit") << QByteArray::fromHex("01") << 0x5E;
    QTest::newRow("packet fields") << QByteArray::fromHex("00100002AA55") << 0xDE;
}

void TestPacketFormat::crc()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);

    // The reference is held to the table first, because wirePacket builds the other tests' packets
    // with it.
    QCOMPARE(referenceCrc(bytes), quint8(expected));
    QCOMPARE(crc8(reinterpret_cast<const quint8 *>(bytes.constData()), static_cast<quint16>(bytes.size())),
             quint8(expected));
}

void TestPacketFormat::build_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("payload"); // a null array is passed as a null pointer
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("two bytes") << 0x0010 << 2 << QByteArray::fromHex("AA55") << Good;
    QTest::newRow("length 0, payload not read") << 0x0010 << 0 << QByteArray() << Empty;
    QTest::newRow("length 0 ignores the payload") << 0x0010 << 0 << QByteArray("xy") << Empty;
    QTest::newRow("all code bits") << 0xFECA << 1 << QByteArray::fromHex("CA")
                                   << wirePacket(0xFECA, QByteArray::fromHex("CA"));
    // 65535 is the largest length the 16-bit field can hold; with 8 bytes of framing that packet
    // has 65543 bytes.
    for (int length : {1034, 1035, 1038, 1039, 65535}) {
        const QByteArray payload = pattern(length);
        QTest::addRow("payload of %d bytes", length) << 0x1234 << length << payload << wirePacket(0x1234, payload);
    }
    QTest::newRow("null payload with a length is refused") << 0x0010 << 2 << QByteArray() << QByteArray();
}

void TestPacketFormat::build()
{
    QFETCH(int, code);
    QFETCH(int, length);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);

    const SPacketHeader header {static_cast<quint16>(code), static_cast<quint16>(length)};
    // constData() of a null array is not a null pointer, so the null case has to be passed on
    // explicitly.
    const auto *bytes = payload.isNull() ? nullptr : reinterpret_cast<const quint8 *>(payload.constData());
    const QByteArray packet = buildPacket(header, bytes);
    QCOMPARE(packet.size(), expected.size());
    QCOMPARE(packet, expected);
}

void TestPacketFormat::parseStream_data()
{
    QTest::addColumn<Passes>("passes");
    QTest::addColumn<Packets>("expected");

    QTest::newRow("one pass") << Passes {Good} << Packets {GoodPacket};
    QTest::newRow("length 0") << Passes {Empty} << Packets {EmptyPacket};

    // Good is cut into 3, 4 and 3 bytes. The two pauses make 18 empty passes together, so the
    // packet survives only if arriving bytes start the count of ten afresh.
    Passes split {Good.left(3)};
    split << emptyPasses(9) << Good.mid(3, 4) << emptyPasses(9) << Good.mid(7);
    QTest::newRow("split, nine empty passes between pieces") << split << Packets {GoodPacket};

    Passes bytewise;
    for (char byte : Good)
        bytewise << QByteArray(1, byte);
    QTest::newRow("one byte per pass") << bytewise << Packets {GoodPacket};

    // The tail of the first packet arrives after the drop and counts as noise. Had the head been
    // kept, two packets would come out instead of one.
    Passes stalled {Good.left(4)};
    stalled << emptyPasses(10) << Good.mid(4) + Good;
    QTest::newRow("ten empty passes drop the packet in hand") << stalled << Packets {GoodPacket};

    Passes stalledAtEnd {Good.left(9)};
    stalledAtEnd << emptyPasses(10) << Good.mid(9) << Good;
    QTest::newRow("stall before the last check byte") << stalledAtEnd << Packets {GoodPacket};

    QTest::newRow("noise before") << Passes {QByteArray::fromHex("0001FF13CB") + Good} << Packets {GoodPacket};
    // The second CA is not taken as a new start after the first, so the first Good is lost and the
    // one packet expected is the second.
    QTest::newRow("broken sync") << Passes {QByteArray::fromHex("CA") + Good + Good} << Packets {GoodPacket};
    QTest::newRow("sync 1 then noise") << Passes {QByteArray::fromHex("CA00") + Good} << Packets {GoodPacket};
    // The CRC does not cover the high check byte, so DE still matches here and the 01 before it is
    // the only error.
    QTest::newRow("high check byte not 0")
        << Passes {QByteArray::fromHex("CA0100100002AA5501DE") + Good} << Packets {GoodPacket};
    QTest::newRow("bad CRC, then a good packet")
        << Passes {wirePacket(0x0010, QByteArray::fromHex("AA55"), 2, 1) + Good} << Packets {GoodPacket};
    // The inner packet is whole, but its bytes were already taken as payload when the outer CRC
    // fails, and they are not gone through again.
    QTest::newRow("packet inside a dropped packet is not searched")
        << Passes {wirePacket(0x0020, Good, static_cast<quint16>(Good.size()), 1)} << Packets {};
    QTest::newRow("back to back") << Passes {Good + Empty + wirePacket(0xBEEF, QByteArray::fromHex("CA01"))}
                                  << Packets {GoodPacket, EmptyPacket, {0xBEEF, QByteArray::fromHex("CA01")}};

    const QByteArray largest = pattern(PacketFormat::MaxReceivedPayload);
    QTest::newRow("largest receivable payload")
        << Passes {wirePacket(0x7FFF, largest) + Good} << Packets {{0x7FFF, largest}, GoodPacket};

    // A length the work buffer cannot hold is given up as soon as it is read;
    // the rest of that packet is noise, in which a good packet is still found.
    QByteArray overLong = QByteArray(PacketFormat::MaxReceivedPayload + 1 - Good.size(), '\0') + Good;
    // The payload is MaxReceivedPayload + 1 bytes, zeros with Good at the end. Unlike the packet
    // dropped for its CRC, this one is dropped at its length field, so its payload is searched.
    QTest::newRow("one byte too long") << Passes {wirePacket(0x0001, overLong)} << Packets {GoodPacket};
    // The 70000 filler bytes reach past the 65535 announced, so Good lies wholly beyond the end
    // that the header claims.
    QTest::newRow("longest length field")
        << Passes {QByteArray::fromHex("CA010001FFFF") + QByteArray(70000, '\x11') + Good} << Packets {GoodPacket};
}

void TestPacketFormat::parseStream()
{
    QFETCH(Passes, passes);
    QFETCH(Packets, expected);

    QCOMPARE(parse(passes, Feeding::ByteByByte), expected);
    QCOMPARE(parse(passes, Feeding::InBulk), expected);
}

void TestPacketFormat::parseRandomStream()
{
    // Packets of every receivable size with noise between them, cut into
    // passes at random: each is found once, in order, whatever the cuts.
    QRandomGenerator random(20240611);
    Packets sent;
    QByteArray stream;
    for (int i = 0; i < 300; ++i) {
        // Every tenth packet, 30 of the 300, has the largest size. bounded() leaves out its upper
        // limit, so the + 1 lets the others reach it too.
        const int length =
            (i % 10 == 0) ? PacketFormat::MaxReceivedPayload : random.bounded(PacketFormat::MaxReceivedPayload + 1);
        QByteArray payload(length, Qt::Uninitialized);
        for (char &byte : payload)
            byte = static_cast<char>(random.bounded(256));
        const auto code = static_cast<quint16>(random.bounded(0x10000));
        sent.append({code, payload});
        stream += wirePacket(code, payload);

        // Between 0 and 4 bytes, so some packets follow each other directly. A CA here could
        // swallow the next packet's first sync byte, as in the "broken sync" row.
        QByteArray noise(random.bounded(5), Qt::Uninitialized);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(0x80)); // never a sync 1
        stream += noise;
    }

    Passes passes;
    for (int at = 0; at < stream.size();) {
        const int size = random.bounded(1, 2000);
        // At most nine empty passes follow a cut, one short of the ten that would drop a packet in
        // hand. mid() shortens the last piece to what is left.
        passes << stream.mid(at, size) << emptyPasses(random.bounded(10));
        at += size;
    }
    QCOMPARE(parse(passes, Feeding::ByteByByte), sent);
    QCOMPARE(parse(passes, Feeding::InBulk), sent);
}

QTEST_GUILESS_MAIN(TestPacketFormat)
#include "tst_packetformat.moc"
