// SPDX-License-Identifier: MIT
// The replay device: recorded bytes played into a pseudo-terminal with their
// spacing, paused, sought, looped; what the host sends counted; and what it
// wrote counted as a host's parsers read it, held against the library's own.
#include "creplaydevice.h"
#include "csimulatedstream.h"
#include "cwiretally.h"
#include "devicewire.h"

#include "tool/cmyserialport.h"
#include "waituntil.h"

#include <kestrix/qanalysis.h>

#include <QRandomGenerator>
#include <QSerialPort>
#include <QtTest>

#include <atomic>

namespace {

constexpr int Deadline = 20000; // ms

// Chunks in memory, at the times given.
class MemorySource : public CReplayDevice::Source
{
public:
    MemorySource(QVector<qint64> timesUs, QList<QByteArray> chunks)
        : m_timesUs(std::move(timesUs))
        , m_chunks(std::move(chunks))
    {
    }

    int chunkCount() const override { return m_chunks.size(); }
    qint64 chunkTimeUs(int index) const override { return m_timesUs.at(index); }
    int chunkAt(qint64 timeUs) const override
    {
        return static_cast<int>(std::lower_bound(m_timesUs.begin(), m_timesUs.end(), timeUs) - m_timesUs.begin());
    }
    qint64 lengthUs() const override { return m_timesUs.isEmpty() ? 0 : m_timesUs.last(); }
    bool readChunk(int index, QByteArray *bytes, QString *) override
    {
        *bytes = m_chunks.at(index);
        return true;
    }

private:
    QVector<qint64> m_timesUs;
    QList<QByteArray> m_chunks;
};

// count chunks of size bytes each, everyUs apart, chunk i filled with byte i.
std::unique_ptr<MemorySource> evenChunks(int count, int size, qint64 everyUs)
{
    QVector<qint64> times;
    QList<QByteArray> chunks;
    for (int i = 0; i < count; ++i) {
        times.append(i * everyUs);
        chunks.append(QByteArray(size, static_cast<char>(i)));
    }
    return std::make_unique<MemorySource>(times, chunks);
}

QByteArray joined(int count, int size)
{
    QByteArray all;
    for (int i = 0; i < count; ++i)
        all += QByteArray(size, static_cast<char>(i));
    return all;
}

QByteArray readAtLeast(QSerialPort &port, int count)
{
    QByteArray bytes;
    waitUntil(
        [&] {
            if (port.bytesAvailable() > 0 || port.waitForReadyRead(50))
                bytes.append(port.readAll());
            return bytes.size() >= count;
        },
        Deadline);
    return bytes;
}

// What the library found: good frames and packets.
struct LibraryTally
{
    void onFrame(SComFrame) { ++frames; }
    void onPacket(SPacketHeader, const quint8 *) { ++packets; }
    std::atomic<int> frames {0};
    std::atomic<int> packets {0};
};

} // namespace

class TestReplay : public QObject
{
    Q_OBJECT

private slots:
    void playsEveryByteInOrderWithItsSpacing_data();
    void playsEveryByteInOrderWithItsSpacing();
    void pausesSeeksAndLoops();
    void countsWhatTheHostSendsAndPlaysOn();
    void countsWhatItWroteAsTheLibraryReadsIt_data();
    void countsWhatItWroteAsTheLibraryReadsIt();
};

void TestReplay::playsEveryByteInOrderWithItsSpacing_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("minimumMs"); // the span of the chunks at that speed, less a little
    QTest::newRow("as recorded") << 1.0 << 380;
    QTest::newRow("ten times faster") << 10.0 << 38;
    QTest::newRow("as fast as the line takes") << 0.0 << 0;
}

void TestReplay::playsEveryByteInOrderWithItsSpacing()
{
    QFETCH(double, speed);
    QFETCH(int, minimumMs);
    // Nine chunks 50 ms apart: 400 ms as recorded.
    CReplayDevice::Settings settings;
    settings.speed = speed;
    settings.keepWriteTimes = 100;
    CReplayDevice device(evenChunks(9, 100, 50000), settings);
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    QSerialPort host(device.portName());
    QVERIFY2(host.open(QIODevice::ReadWrite), qPrintable(host.errorString()));
    device.start();

    QCOMPARE(readAtLeast(host, 900), joined(9, 100));
    QTRY_VERIFY_WITH_TIMEOUT(device.streamFinished(), Deadline);
    QVERIFY(device.streamIdle());
    QCOMPARE(device.passes(), 1);
    QCOMPARE(device.positionUs(), device.lengthUs());
    QCOMPARE(device.counts().bytesSent, 900);

    // Never early: each chunk waits for its time. How close to it is the
    // benchmark's to say.
    const QVector<CReplayDevice::SWrite> writes = device.writeTimes();
    QCOMPARE(writes.size(), 9);
    const double spanMs = (writes.last().writtenNs - writes.first().writtenNs) / 1e6;
    QVERIFY2(spanMs >= minimumMs, qPrintable(QString::number(spanMs)));
    if (speed > 0) {
        for (int i = 1; i < writes.size(); ++i) {
            const double gapMs = (writes.at(i).writtenNs - writes.first().writtenNs) / 1e6;
            QVERIFY2(gapMs >= i * 50 / speed - 1, qPrintable(QString::number(gapMs)));
        }
    }
}

void TestReplay::pausesSeeksAndLoops()
{
    CReplayDevice::Settings settings;
    settings.speed = 0;
    settings.loop = true;
    settings.fromUs = 2000; // chunks 2 to 4
    CReplayDevice device(evenChunks(5, 10, 1000), settings);
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    QSerialPort host(device.portName());
    QVERIFY2(host.open(QIODevice::ReadWrite), qPrintable(host.errorString()));

    // Paused before it starts: nothing is written until it plays.
    device.setStreamPaused(true);
    device.start();
    QTRY_VERIFY_WITH_TIMEOUT(device.streamIdle(), Deadline);
    QCOMPARE(device.positionUs(), 2000);
    QCOMPARE(device.counts().bytesSent, 0);

    // Played, it loops from where it started; each pass whole.
    device.setStreamPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(device.passes() >= 3, Deadline);
    device.setStreamPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(device.streamIdle(), Deadline);
    const qint64 written = device.counts().bytesSent;
    QCOMPARE(written % 10, 0);
    QByteArray expected;
    while (expected.size() < written)
        expected += joined(5, 10).mid(20);
    QCOMPARE(readAtLeast(host, static_cast<int>(written)), expected.left(static_cast<int>(written)));
    // Loop off, it plays to the end of this pass and stops there.
    device.setLoop(false);
    device.setStreamPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(device.streamFinished(), Deadline);
    QCOMPARE(device.counts().bytesSent % 30, 0);

    // Sought back to the first chunk, without loop past the end.
    CReplayDevice once(evenChunks(5, 10, 1000), CReplayDevice::Settings());
    QSerialPort second(once.portName());
    QVERIFY2(second.open(QIODevice::ReadWrite), qPrintable(second.errorString()));
    once.setSpeed(0);
    once.start();
    QCOMPARE(readAtLeast(second, 50), joined(5, 10));
    QTRY_VERIFY_WITH_TIMEOUT(once.streamFinished(), Deadline);
    once.seek(3500); // chunk 4, the last
    QCOMPARE(readAtLeast(second, 10), QByteArray(10, '\x04'));
    QTRY_VERIFY_WITH_TIMEOUT(once.streamFinished(), Deadline);
    QCOMPARE(once.counts().bytesSent, 60);
}

void TestReplay::countsWhatTheHostSendsAndPlaysOn()
{
    CReplayDevice::Settings settings;
    settings.speed = 0;
    CReplayDevice device(evenChunks(3, 24, 1000), settings);
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    QSerialPort host(device.portName());
    QVERIFY2(host.open(QIODevice::ReadWrite), qPrintable(host.errorString()));
    device.setStreamPaused(true);
    device.start();

    const QByteArray frame = DeviceWire::frame({0x41, {1, 2, 3, 4, 5, 6, 7, 8}});
    const QByteArray packet = DeviceWire::packet(0x0110, QByteArray::fromHex("AA55"));
    host.write(frame + packet + DeviceWire::frame({0x41, {}}, 1) + "xyz");
    QTRY_COMPARE_WITH_TIMEOUT(device.counts().bytesReceived, frame.size() + packet.size() + 24 + 3, Deadline);
    const CReplayDevice::Counts counts = device.counts();
    QCOMPARE(counts.framesReceived, 1);
    QCOMPARE(counts.packetsReceived, 1);
    QCOMPARE(counts.badFramesReceived, 1);
    QCOMPARE(counts.strayBytesReceived, 3);
    // No reply: only what was recorded is played.
    QCOMPARE(counts.repliesSent + counts.acksSent + counts.bytesSent, 0);
    device.setStreamPaused(false);
    QCOMPARE(readAtLeast(host, 72), joined(3, 24));
}

void TestReplay::countsWhatItWroteAsTheLibraryReadsIt_data()
{
    QTest::addColumn<QByteArray>("stream");

    // The simulated device's own stream: frames, bad frames, packets, noise.
    CSimulatedStream simulated({1, 1, 1, 1});
    QByteArray stream;
    for (int step = 0; step < 3000; ++step) {
        for (const CSimulatedStream::Item &item : simulated.nextStep())
            stream += item.bytes;
    }
    QTest::newRow("the simulated stream") << stream;

    // A stream no simulated device would send: frames and packets that hold
    // the sync byte, broken headers and sync pairs, lengths beyond what a
    // host holds, and random bytes between, so that each parser reads part
    // of the other's items and both meet every way of losing a match.
    QRandomGenerator random(21);
    const auto randomBytes = [&random](int size) {
        QByteArray bytes(size, '\0');
        for (char &byte : bytes)
            byte = static_cast<char>(random.bounded(256));
        return bytes;
    };
    QByteArray hostile;
    for (int i = 0; i < 3000; ++i) {
        switch (random.bounded(8)) {
        case 0:
            hostile += DeviceWire::frame({0xCA, {0xCA01, 0x0014, static_cast<quint16>(i)}});
            break;
        case 1:
            hostile += DeviceWire::packet(static_cast<quint16>(random.bounded(65536)), randomBytes(random.bounded(40)));
            break;
        case 2:
            hostile += QByteArray::fromHex("CA01001414EB").left(1 + random.bounded(5));
            break;
        case 3:
            hostile += QByteArray::fromHex("CACA01CA0100");
            break;
        case 4:
            hostile += QByteArray::fromHex("CA01ABCD0410") + randomBytes(random.bounded(20)); // 1040 bytes long
            break;
        case 5:
            hostile += DeviceWire::frame({static_cast<quint8>(i), {}}, 1 + random.bounded(255));
            break;
        default:
            hostile += randomBytes(random.bounded(30));
            break;
        }
    }
    QTest::newRow("a hostile stream") << hostile;
}

void TestReplay::countsWhatItWroteAsTheLibraryReadsIt()
{
    QFETCH(QByteArray, stream);
    // In chunks of a few hundred bytes, as fast as the line takes them.
    QVector<qint64> times;
    QList<QByteArray> chunks;
    for (int offset = 0; offset < stream.size(); offset += 333) {
        times.append(offset);
        chunks.append(stream.mid(offset, 333));
    }
    CReplayDevice::Settings settings;
    settings.speed = 0;
    CReplayDevice device(std::make_unique<MemorySource>(times, chunks), settings);
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));

    LibraryTally library;
    CMySerialPort tool;
    QAnalysis analysis;
    tool.m_frameCallBack.Bind(&library, &LibraryTally::onFrame);
    analysis.m_payloadCallBack.Bind(&library, &LibraryTally::onPacket);
    connect(&tool, &IKestrix::sendShowData, &analysis, &QAnalysis::recvDataByCOM, Qt::DirectConnection);
    QVERIFY(tool.openPort(device.portName(), QStringLiteral("115200")));
    device.start();
    QTRY_VERIFY_WITH_TIMEOUT(device.streamFinished(), Deadline);

    CWireTally expected;
    expected.feed(stream);
    const CReplayDevice::Counts counts = device.counts();
    QCOMPARE(counts.bytesSent, stream.size());
    QCOMPARE(counts.framesSent, expected.frames());
    QCOMPARE(counts.packetsSent, expected.packets());
    QCOMPARE(counts.badFramesSent, expected.badFrames());
    QVERIFY(expected.frames() > 100 && expected.packets() > 100 && expected.badFrames() > 100);
    QTRY_COMPARE_WITH_TIMEOUT(library.frames.load(), static_cast<int>(counts.framesSent), Deadline);
    QTRY_COMPARE_WITH_TIMEOUT(library.packets.load(), static_cast<int>(counts.packetsSent), Deadline);
    tool.closePort();
}

QTEST_GUILESS_MAIN(TestReplay)
#include "tst_replay.moc"
