// SPDX-License-Identifier: MIT
// The fixed frame protocol on its own: the frame scanner over bytes as they
// arrive, read by read, without a port or a thread, both ways it is driven
// (a take at a time, and in place), and the frame's checksum. How the tool's read pump and receive buffer bring it the bytes
// is tst_cmyserialport's.
#include "bytesource.h"
#include "framebytes.h"
#include "tool/cframescanner.h"
#include "tool/cmyserialport.h"

#include "common/cbytequeue.h"
#include <kestrixwire/frameprotocol.h>

#include <QtTest>

#include <cstring>
#include <limits>

class TestFrameProtocol : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void checkSum_data();
    void checkSum();
    void nullHasNoCheckSum();

private:
    CMySerialPort m_swapper; // never opened: the scanner uses only its swaps
};

void TestFrameProtocol::scan_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<int>>("data0s"); // the frames found, in order

    const QByteArray one = FrameBytes::frame(0x11, {0x1234, 0, 0, 0, 0, 0, 0, 0xFFFF});
    const QByteArray two = FrameBytes::frame(0x22);

    QTest::newRow("one frame, one read") << QList<QByteArray> {one} << QList<int> {0x11};
    QTest::newRow("two frames, one read") << QList<QByteArray> {one + two} << QList<int> {0x11, 0x22};
    QTest::newRow("split inside the header") << QList<QByteArray> {one.left(2), one.mid(2)} << QList<int> {0x11};
    QTest::newRow("split after the header") << QList<QByteArray> {one.left(4), one.mid(4)} << QList<int> {0x11};
    QTest::newRow("split inside the body")
        << QList<QByteArray> {one.left(13), one.mid(13, 10), one.mid(23)} << QList<int> {0x11};
    QTest::newRow("noise before") << QList<QByteArray> {QByteArray::fromHex("00ffca01ca0100ca0100ff") + one}
                                  << QList<int> {0x11};
    // The second 0xCA breaks the match and is not tried again as a first byte.
    QTest::newRow("broken header") << QList<QByteArray> {QByteArray::fromHex("ca") + one, two} << QList<int> {0x22};
    QTest::newRow("bad checksum, then a good frame")
        << QList<QByteArray> {FrameBytes::frame(0x33, {}, 1) + two} << QList<int> {0x22};
    QTest::newRow("length bytes are not checked")
        << QList<QByteArray> {FrameBytes::header() + FrameBytes::body(0x44, {}, 0, 0x00, 0x00)} << QList<int> {0x44};
    // Each second 0xCA breaks the match begun by the one before it.
    QTest::newRow("even run of 0xCA, then a frame")
        << QList<QByteArray> {QByteArray(6000, '\xCA') + one} << QList<int> {0x11};
    QTest::newRow("odd run of 0xCA breaks the next header")
        << QList<QByteArray> {QByteArray(6001, '\xCA') + one + two} << QList<int> {0x22};
}

namespace {

// What one way of driving the scanner found: the frames, the bytes it left
// in the buffer and the state it ended in.
struct ScanResult
{
    QVector<QByteArray> frames; // each frame's 24 bytes in memory, as handed on
    int left = 0;
    int state = 0;
};

QByteArray bytesOf(const SComFrame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(&frame), sizeof frame);
}

// A step at a time through the tool's operations, as a derived tool has it.
ScanResult byTakes(IKestrix &swapper, const QList<QByteArray> &reads, const QByteArray &stream)
{
    ByteSource source(swapper);
    source.reset(stream.constData());
    CFrameScanner scanner;
    ScanResult result;
    for (const QByteArray &read : reads) {
        source.arrive(read.size());
        for (;;) {
            SComFrame frame;
            const CFrameScanner::Step step = scanner.step(source, frame);
            if (step == CFrameScanner::Step::TookNothing)
                break;
            if (step == CFrameScanner::Step::FoundFrame)
                result.frames.append(bytesOf(frame));
        }
    }
    result.left = source.receivedSize();
    result.state = scanner.state();
    return result;
}

// Over a buffer in place, as the tool itself has it: pieces of at most
// pieceBytes (a frame body at least), at most maxFrames frames each, until a
// piece consumes nothing.
ScanResult inPlace(const QList<QByteArray> &reads, int pieceBytes, int maxFrames)
{
    CByteQueue buffer;
    CFrameScanner scanner;
    ScanResult result;
    QVector<SComFrame> frames;
    for (const QByteArray &read : reads) {
        buffer.append(read);
        int consumed = 0;
        do {
            consumed = scanner.scan(buffer.front(), qMin(buffer.size(), pieceBytes), frames, maxFrames);
            buffer.drop(consumed);
            for (const SComFrame &frame : qAsConst(frames))
                result.frames.append(bytesOf(frame));
            frames.clear();
        } while (consumed > 0 && !buffer.isEmpty());
    }
    result.left = buffer.size();
    result.state = scanner.state();
    return result;
}

} // namespace

void TestFrameProtocol::scan()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<int>, data0s);

    QByteArray stream;
    for (const QByteArray &read : reads)
        stream += read;
    const ScanResult taken = byTakes(m_swapper, reads, stream);
    QList<int> found;
    for (const QByteArray &frame : taken.frames)
        found.append(static_cast<quint8>(frame.at(7)));
    QCOMPARE(found, data0s);
    // It stops only for want of bytes: what is left is part of a frame body.
    const bool awaitsBody = taken.state == -FrameProtocol::HeaderSize;
    QVERIFY2(taken.left < (awaitsBody ? FrameProtocol::BodySize : 1),
             qPrintable(QStringLiteral("%1 bytes left in state %2").arg(taken.left).arg(taken.state)));

    // In place, in pieces of any size, the same frames, bytes left and state.
    const struct
    {
        int pieceBytes;
        int maxFrames;
    } ways[] = {{std::numeric_limits<int>::max(), 1024},
                {FrameProtocol::BodySize, 1},
                {FrameProtocol::BodySize + 3, 2}};
    for (const auto &way : ways) {
        const ScanResult scanned = inPlace(reads, way.pieceBytes, way.maxFrames);
        const QByteArray how =
            QStringLiteral("in pieces of %1 bytes, %2 frames").arg(way.pieceBytes).arg(way.maxFrames).toLatin1();
        QVERIFY2(scanned.frames == taken.frames, how.constData());
        QVERIFY2(scanned.left == taken.left, how.constData());
        QVERIFY2(scanned.state == taken.state, how.constData());
    }
}

void TestFrameProtocol::checkSum_data()
{
    QTest::addColumn<QByteArray>("frame"); // 24 bytes; byte 6 is the stored checksum
    QTest::addColumn<int>("sum"); // of bytes 7 to 23, modulo 256

    QTest::newRow("zeros") << QByteArray(24, '\0') << 0x00;
    QTest::newRow("every byte 0xFF, the stored one wrong") << QByteArray(24, '\xFF') << 0xEF;
    QByteArray outside(24, '\0');
    outside.replace(0, 7, QByteArray::fromHex("ca0100141234ff"));
    QTest::newRow("header, length and stored sum are outside it") << outside << 0x00;
    QTest::newRow("a frame as a device sends it") << FrameBytes::frame(0x10, {1, 2, 3, 4, 5, 6, 7, 8}) << 0x34;
}

void TestFrameProtocol::checkSum()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, sum);

    SComFrame computed;
    std::memcpy(&computed, frame.constData(), sizeof computed);
    const bool stored = static_cast<quint8>(frame.at(6)) == sum;
    QCOMPARE(verifyCheckSum(&computed), stored);
    QCOMPARE(computed.m_checkSum, quint8(sum)); // left with the computed value
    computed.m_checkSum = 0;
    QCOMPARE(calcCheckSum(&computed), quint8(sum));
    QCOMPARE(computed.m_checkSum, quint8(sum));
    QVERIFY(verifyCheckSum(&computed));
}

void TestFrameProtocol::nullHasNoCheckSum()
{
    QCOMPARE(calcCheckSum(nullptr), quint8(0));
    QVERIFY(!verifyCheckSum(nullptr));
}

QTEST_GUILESS_MAIN(TestFrameProtocol)
#include "tst_frameprotocol.moc"
