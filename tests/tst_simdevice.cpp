// SPDX-License-Identifier: MIT
// The simulated device: its stream, its reading of what the host sends, and
// the promise the monitor's summary rests on: a host that parses the stream
// for frames and for packets finds exactly what the device counted.
#include "cdeviceinputparser.h"
#include "csimulateddevice.h"
#include "csimulatedstream.h"
#include "devicewire.h"

#include "tool/cmyserialport.h"
#include "waituntil.h"

#include <kestrix/qanalysis.h>

#include <QMutex>
#include <QMutexLocker>
#include <QSerialPort>
#include <QtTest>

#include <atomic>

namespace {

constexpr int Deadline = 20000; // ms

using Kind = CDeviceInputParser::Kind;

QString nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Frame:
        return QStringLiteral("frame");
    case Kind::BadFrame:
        return QStringLiteral("bad frame");
    case Kind::Packet:
        return QStringLiteral("packet");
    case Kind::BadPacket:
        return QStringLiteral("bad packet");
    }
    return QString();
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// What a host receives: counts of good frames and packets, and the
// frames' counter word in the order they came.
class HostTally
{
public:
    void onFrame(SComFrame frame)
    {
        QMutexLocker locker(&m_mutex);
        m_counters.append(frame.m_words[0]);
    }
    void onPacket(SPacketHeader, const quint8 *) { ++m_packets; }

    int frames() const
    {
        QMutexLocker locker(&m_mutex);
        return m_counters.size();
    }
    QVector<quint16> counters() const
    {
        QMutexLocker locker(&m_mutex);
        return m_counters;
    }
    int packets() const { return m_packets; }

private:
    mutable QMutex m_mutex;
    QVector<quint16> m_counters; // guarded by m_mutex
    std::atomic<int> m_packets {0};
};

QByteArray readAtLeast(QSerialPort &port, int count)
{
    QByteArray bytes;
    waitUntil(
        [&] {
            if (port.bytesAvailable() > 0 || port.waitForReadyRead(100))
                bytes.append(port.readAll());
            return bytes.size() >= count;
        },
        Deadline);
    return bytes;
}

} // namespace

class TestSimDevice : public QObject
{
    Q_OBJECT

private slots:
    void streamItemsStayClearOfTheSyncByte_data();
    void streamItemsStayClearOfTheSyncByte();
    void inputParser_data();
    void inputParser();
    void inputParserTakesNoiseInBulk_data();
    void inputParserTakesNoiseInBulk();
    void hostFindsExactlyWhatWasSent_data();
    void hostFindsExactlyWhatWasSent();
    void answersFramesAndPackets();
    void splitPausesKeepThePace();
    void stopsAtOnceWhileTheLineIsFull();
};

void TestSimDevice::streamItemsStayClearOfTheSyncByte_data()
{
    QTest::addColumn<int>("every");
    QTest::newRow("default cadence") << 0;
    QTest::newRow("every item at every step") << 1;
    QTest::newRow("every third step") << 3;
}

void TestSimDevice::streamItemsStayClearOfTheSyncByte()
{
    QFETCH(int, every);
    CSimulatedStream::Settings settings;
    if (every > 0)
        settings = {every, every, every, every};
    CSimulatedStream stream(settings);

    QHash<int, int> kinds;
    for (int step = 0; step < 5000; ++step) {
        for (const CSimulatedStream::Item &item : stream.nextStep()) {
            ++kinds[static_cast<int>(item.kind)];
            const QByteArray &bytes = item.bytes;
            if (item.kind == CSimulatedStream::Kind::Noise) {
                QVERIFY2(!bytes.contains('\xCA'), bytes.toHex(' ').constData());
                continue;
            }
            QVERIFY2(DeviceWire::isClearOfSync(bytes), bytes.toHex(' ').constData());
            QVERIFY(item.splitAt >= 0 && item.splitAt < bytes.size());
            if (item.kind == CSimulatedStream::Kind::Packet) {
                // A packet never opens like a frame header, and its check holds.
                QVERIFY(bytes.mid(2, 2) != hex("0014"));
                CDeviceInputParser parser;
                const auto parsed = parser.feed(bytes);
                QCOMPARE(parsed.size(), 1);
                QCOMPARE(parsed.at(0).kind, Kind::Packet);
            } else {
                QCOMPARE(bytes.size(), DeviceWire::FrameSize);
                QCOMPARE(bytes.left(6), hex("CA01001414EB"));
                const bool checksumHolds = static_cast<quint8>(bytes.at(6)) == DeviceWire::frameChecksum(bytes);
                QCOMPARE(checksumHolds, item.kind == CSimulatedStream::Kind::Frame);
            }
        }
    }
    QCOMPARE(kinds.value(static_cast<int>(CSimulatedStream::Kind::Frame)), 5000);
    for (auto kind : {CSimulatedStream::Kind::BadFrame, CSimulatedStream::Kind::Packet, CSimulatedStream::Kind::Noise})
        QVERIFY(kinds.value(static_cast<int>(kind)) > 0);
}

void TestSimDevice::inputParser_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("stallAtEnd");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("strayBytes");

    const QByteArray frame = DeviceWire::frame({0x10, {1, 2, 3, 4, 5, 6, 7, 8}});
    const QByteArray badFrame = DeviceWire::frame({0x10, {1, 2, 3, 4, 5, 6, 7, 8}}, 1);
    const QByteArray packet = hex("CA0100100002AA5500DE");
    QByteArray badPacket = packet;
    badPacket[9] = '\xDF';

    QTest::newRow("frame") << frame << false << QStringList {"frame"} << 0;
    QTest::newRow("bad checksum, then a frame") << badFrame + frame << false << QStringList {"bad frame", "frame"} << 0;
    QTest::newRow("packet, then a bad one") << packet + badPacket << false << QStringList {"packet", "bad packet"} << 0;
    QTest::newRow("noise, broken sync pairs, a frame")
        << hex("0102CACA") + frame << false << QStringList {"frame"} << 4;
    QTest::newRow("a length no host sends is not a packet")
        << hex("CA01001004FF") + packet << false << QStringList {"packet"} << 6;
    QTest::newRow("half a frame waits") << frame.left(23) << false << QStringList {} << 0;
    QTest::newRow("a stalled packet is given up") << hex("CA010010") << true << QStringList {} << 4;
}

void TestSimDevice::inputParser()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, stallAtEnd);
    QFETCH(QStringList, kinds);
    QFETCH(int, strayBytes);

    // In one piece and byte by byte alike.
    for (int chunk : {input.size(), 1}) {
        CDeviceInputParser parser;
        QStringList found;
        for (int i = 0; i < input.size(); i += chunk) {
            for (const auto &item : parser.feed(input.mid(i, chunk)))
                found.append(nameOf(item.kind));
        }
        while (stallAtEnd && parser.hasPartial()) {
            for (const auto &item : parser.expireStalled())
                found.append(nameOf(item.kind));
        }
        QCOMPARE(found, kinds);
        QCOMPARE(parser.strayBytes(), strayBytes);
    }
}

void TestSimDevice::inputParserTakesNoiseInBulk_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::newRow("bytes that start nothing") << hex("0102030405");
    QTest::newRow("sync bytes without their pair") << hex("CA");
    QTest::newRow("sync pairs with a length no host sends") << hex("CA01FFFF");
}

void TestSimDevice::inputParserTakesNoiseInBulk()
{
    // Several MiB of noise in one piece, then a frame: each stray byte costs
    // the same however much follows it (removing them one at a time from the
    // front would take hours here).
    QFETCH(QByteArray, pattern);
    constexpr int NoiseBytes = 8 << 20;
    QByteArray input = pattern.repeated(NoiseBytes / pattern.size());
    input += DeviceWire::frame({0x10, {}});

    CDeviceInputParser parser;
    const auto items = parser.feed(input);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().kind, Kind::Frame);
    QCOMPARE(parser.strayBytes(), NoiseBytes / pattern.size() * pattern.size());
    QVERIFY(!parser.hasPartial());
}

void TestSimDevice::hostFindsExactlyWhatWasSent_data()
{
    QTest::addColumn<double>("framesPerSecond");
    QTest::addColumn<int>("every");
    QTest::addColumn<int>("frames");
    // Flooding, the device writes as fast as the line takes: a hundred
    // thousand frames take a fraction of a second (it used to pause for
    // every split frame and manage a few hundred a second).
    QTest::newRow("as fast as the line takes") << 0.0 << 0 << 100000;
    QTest::newRow("paced, every item at every step") << 400.0 << 1 << 300;
}

void TestSimDevice::hostFindsExactlyWhatWasSent()
{
    QFETCH(double, framesPerSecond);
    QFETCH(int, every);
    QFETCH(int, frames);

    CSimulatedDevice::Settings settings;
    settings.framesPerSecond = framesPerSecond;
    settings.frameLimit = frames;
    settings.splitPauseMs = 2;
    if (every > 0)
        settings.stream = {every, every, every, every};
    CSimulatedDevice device(settings);
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));

    // The library's own frame scanner and packet analyser, fed the same bytes.
    HostTally tally;
    CMySerialPort tool;
    QAnalysis analysis;
    tool.m_frameCallBack.Bind(&tally, &HostTally::onFrame);
    analysis.m_payloadCallBack.Bind(&tally, &HostTally::onPacket);
    connect(&tool, &IKestrix::sendShowData, &analysis, &QAnalysis::recvDataByCOM, Qt::DirectConnection);
    QVERIFY(tool.openPort(device.portName(), QStringLiteral("115200")));
    device.start();

    QTRY_VERIFY_WITH_TIMEOUT(device.streamFinished(), Deadline);
    const CSimulatedDevice::Counts sent = device.counts();
    QCOMPARE(sent.framesSent, frames);
    QVERIFY(sent.badFramesSent > 0 && sent.packetsSent > 0 && sent.noiseBytesSent > 0);
    // Only a paced device splits frames itself; flooding, reads end anywhere.
    QCOMPARE(sent.splitFramesSent > 0, framesPerSecond > 0);
    QTRY_COMPARE_WITH_TIMEOUT(tally.frames(), sent.framesSent, Deadline);
    QTRY_COMPARE_WITH_TIMEOUT(tally.packets(), sent.packetsSent, Deadline);

    // In order, and nothing else: the counter words are those of the same
    // stream played again.
    CSimulatedStream replay(settings.stream);
    QVector<quint16> expected;
    while (expected.size() < frames) {
        for (const CSimulatedStream::Item &item : replay.nextStep()) {
            if (item.kind == CSimulatedStream::Kind::Frame)
                expected.append(DeviceWire::frameFields(item.bytes).words[0]);
        }
    }
    QCOMPARE(tally.counters(), expected);
    tool.closePort();
}

void TestSimDevice::answersFramesAndPackets()
{
    CSimulatedDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    device.setStreamPaused(true);
    device.start();

    QSerialPort host(device.portName());
    QVERIFY2(host.open(QIODevice::ReadWrite), qPrintable(host.errorString()));

    const QByteArray frame = DeviceWire::frame({0x41, {1, 2, 3, 4, 5, 6, 7, 0xFFFF}});
    const QByteArray reply = DeviceWire::frame({0x42, {1, 2, 3, 4, 5, 6, 7, 0xFFFF}});
    // A packet with a bad check and a frame with a bad checksum get no answer.
    host.write(DeviceWire::frame({0x41, {}}, 1) + hex("CA0100100002AA5500DF") + frame);
    QCOMPARE(readAtLeast(host, 24), reply);

    host.write(hex("CA0100100002AA5500DE"));
    QCOMPARE(readAtLeast(host, 8), DeviceWire::packet(0x8010, QByteArray()));

    QTRY_COMPARE_WITH_TIMEOUT(device.counts().packetsReceived, 1, Deadline);
    const CSimulatedDevice::Counts counts = device.counts();
    QCOMPARE(counts.framesReceived, 1);
    QCOMPARE(counts.badFramesReceived, 1);
    QCOMPARE(counts.badPacketsReceived, 1);
    QCOMPARE(counts.repliesSent, 1);
    QCOMPARE(counts.acksSent, 1);
    QCOMPARE(counts.framesSent, 0); // the stream stayed paused
    QCOMPARE(counts.bytesSent, qint64(24 + 8));
}

void TestSimDevice::splitPausesKeepThePace()
{
    // A split pause far longer than a frame's interval: at 1000 frames a
    // second the stream of 50 frames, seven of them split, takes 50 ms, not
    // seven pauses of a second.
    CSimulatedDevice::Settings settings;
    settings.framesPerSecond = 1000;
    settings.frameLimit = 50;
    settings.splitPauseMs = 1000;
    CSimulatedDevice device(settings);
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    device.start();
    QTRY_VERIFY_WITH_TIMEOUT(device.streamFinished(), 3000);
    QVERIFY(device.counts().splitFramesSent > 0);
}

void TestSimDevice::stopsAtOnceWhileTheLineIsFull()
{
    // Flooding a line that nobody reads: the device waits for room, and a
    // stop must not wait with it (a host's Close would hang meanwhile).
    CSimulatedDevice::Settings settings;
    settings.framesPerSecond = 0;
    CSimulatedDevice device(settings);
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    device.start();
    QTRY_VERIFY_WITH_TIMEOUT(device.counts().bytesSent > 0, Deadline);
    QElapsedTimer stopping;
    stopping.start();
    device.stop();
    QVERIFY2(stopping.elapsed() < 2000, qPrintable(QStringLiteral("stop took %1 ms").arg(stopping.elapsed())));
}

QTEST_GUILESS_MAIN(TestSimDevice)
#include "tst_simdevice.moc"
