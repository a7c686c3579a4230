// SPDX-License-Identifier: MIT
// The tool under load and under faults, on real pseudo-terminals: devices
// that vanish, hosts that reopen, delete and race the scanner, and bad input
// between good.
#include "common/qmythread.h"
#include "cptydevice.h"
#include "flooder.h"
#include "framebytes.h"
#include "framesink.h"
#include "tool/cmyserialport.h"

#include <kestrix/kestrix.h>
#include <kestrix/qanalysis.h>
#include <kestrixwire/packetformat.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace {

// Packets as the host receives them, from the analyser's thread.
class PacketCounter
{
public:
    void onPacket(SPacketHeader header, const quint8 *)
    {
        QMutexLocker locker(&m_mutex);
        m_codes.append(header.m_code);
    }
    QList<int> codes() const
    {
        QMutexLocker locker(&m_mutex);
        return m_codes;
    }

private:
    mutable QMutex m_mutex;
    QList<int> m_codes;
};

// Records, in the buffer's own order, every byte that any thread takes off
// the receive buffer: the scanner through the virtual takeBytes, the host
// through takeBytes as well.
class RecordingTool : public CMySerialPort
{
public:
    ~RecordingTool() override { stopWorkers(); }

    bool takeBytes(QByteArray &out, int count) override
    {
        // Held across the take, so the record's order is the buffer's order.
        QMutexLocker locker(&m_recordMutex);
        const bool taken = CMySerialPort::takeBytes(out, count);
        if (taken)
            m_taken.append(out);
        return taken;
    }

    // Everything taken so far followed by what is still buffered, as one
    // snapshot: no take can fall between the two.
    QByteArray takenThenBuffered()
    {
        QMutexLocker locker(&m_recordMutex);
        return m_taken + receivedData();
    }

private:
    QMutex m_recordMutex;
    QByteArray m_taken;
};

// Frames as the host receives them, the first one held until the test opens
// the gate: the scanner waits inside the callback while bytes pile up.
class GatedFrameCounter
{
public:
    GatedFrameCounter() { gate.lock(); }

    void onFrame(SComFrame)
    {
        std::lock_guard<std::mutex> wait(gate);
        ++frames;
    }

    std::mutex gate; // locked by the test's thread until it lets the scanner go
    std::atomic<qint64> frames {0};
};

double processCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool openOn(IKestrix &tool, const CPtyDevice &device)
{
    return tool.openPort(device.portName(), QStringLiteral("115200"));
}

// 20 bytes that end any partial frame the scanner holds without forming one:
// they break a header match, and as the rest of a frame their checksum fails.
QByteArray scannerReset()
{
    return QByteArray(20, '\xff');
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void vanishingMidFloodLeavesThePumpsIdle();
    void aDeviceFasterThanTheScannerIsHeldBack();
    void reopeningWhileTheDeviceFloods();
    void deletingWhileTheDeviceFloodsAndTheHostSends();
    void hostTakesRaceTheScanner();
    void sendsFromFourThreads();
    void badFramesBetweenGoodOnes();
    void badPacketsBetweenGoodOnes();
};

void TestFaults::vanishingMidFloodLeavesThePumpsIdle()
{
    CMySerialPort tool;
    FrameSink frames;
    tool.m_frameCallBack.Bind(&frames, &FrameSink::onFrame);
    {
        CPtyDevice device;
        QVERIFY(openOn(tool, device));
        Flooder flood(device, 50000, true);
        QTRY_VERIFY_WITH_TIMEOUT(flood.done(), 30000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!tool.sendByteArray("x"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(tool.receivedSize() < 20, 5000);

    // Idle again: a port left spinning on its dead device would keep a core
    // busy. The pumps poll, so a little CPU is expected.
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer window;
    window.start();
    QTest::qWait(500);
    const double busy = (processCpuSeconds() - cpuBefore) / (static_cast<double>(window.elapsed()) / 1000.0);
    QVERIFY2(busy < 0.25, qPrintable(QStringLiteral("%1 of a core while idle").arg(busy)));

    CPtyDevice next;
    QVERIFY(openOn(tool, next));
    const int before = frames.count();
    QVERIFY(next.write(scannerReset() + FrameBytes::frame(0x77)));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), before + 1, 5000);
}

void TestFaults::aDeviceFasterThanTheScannerIsHeldBack()
{
    // The receive backlog and the port's own unread bytes are bounded; past
    // them the line holds the device back, and nothing is lost.
    constexpr int Backlog = 96 * 1024 * 1024;
    constexpr int InThePort = 17 * 1024 * 1024;
    CPtyDevice device;
    CMySerialPort tool;
    GatedFrameCounter counter;
    tool.m_frameCallBack.Bind(&counter, &GatedFrameCounter::onFrame);
    QVERIFY(openOn(tool, device));
    Flooder flood(device);

    QTRY_VERIFY_WITH_TIMEOUT(flood.heldBack() && tool.receivedSize() >= Backlog, 120000);
    QVERIFY(tool.receivedSize() <= Backlog + InThePort);

    counter.gate.unlock();
    flood.stop();
    QTRY_COMPARE_WITH_TIMEOUT(counter.frames.load(), flood.frames(), 120000);
}

void TestFaults::reopeningWhileTheDeviceFloods()
{
    CPtyDevice device;
    CMySerialPort tool;
    FrameSink frames;
    tool.m_frameCallBack.Bind(&frames, &FrameSink::onFrame);
    int lastCount = 0;
    QObject::connect(
        &tool, &IKestrix::recvNum, &tool, [&lastCount](int n) { lastCount = n; }, Qt::DirectConnection);
    {
        Flooder flood(device);
        for (int round = 0; round < 200; ++round) {
            QVERIFY2(openOn(tool, device), qPrintable(QStringLiteral("round %1").arg(round)));
            if (round % 2)
                tool.closePort();
        }
        tool.closePort();
    }

    // What the device sent while the port was closed is not for the next
    // session; after the last open the count is exact.
    device.discardUnread();
    QVERIFY(openOn(tool, device));
    const int before = frames.count();
    constexpr qint64 Frames = 5000;
    QVERIFY(device.write(scannerReset()));
    {
        Flooder flood(device, Frames);
        QTRY_VERIFY_WITH_TIMEOUT(flood.done(), 30000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(frames.count() - before, int(Frames), 10000);
    QCOMPARE(lastCount, int(Frames));
    QCOMPARE(tool.receivedSize(), 0);
}

void TestFaults::deletingWhileTheDeviceFloodsAndTheHostSends()
{
    CPtyDevice device;
    auto *tool = SerialPortCreate();
    QVERIFY(tool);
    FrameSink frames;
    tool->m_frameCallBack.Bind(&frames, &FrameSink::onFrame);
    QVERIFY(openOn(*tool, device));
    const auto workers = tool->findChildren<QMyThread *>();
    QVector<QPointer<QMyThread>> watched(workers.begin(), workers.end());

    std::atomic<bool> draining {true};
    std::thread drain([&] {
        while (draining)
            device.read(10);
    });
    Flooder flood(device);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 1000, 10000);
    for (int i = 0; i < 200; ++i)
        tool->sendByteArray(QByteArray(4096, char(i)));

    QElapsedTimer timer;
    timer.start();
    SerialPortDelete(tool);
    const qint64 deleteMs = timer.elapsed();
    const int delivered = frames.count();
    for (const auto &worker : watched)
        QVERIFY(worker.isNull());

    flood.stop();
    draining = false;
    drain.join();
    QCOMPARE(frames.count(), delivered);
    // Generous: the workers end within one pass each.
    QVERIFY2(deleteMs < 2000, qPrintable(QStringLiteral("delete took %1 ms").arg(deleteMs)));
}

void TestFaults::hostTakesRaceTheScanner()
{
    CPtyDevice device;
    RecordingTool tool;
    QVERIFY(openOn(tool, device));

    // Random bytes in random writes, with the host taking a few bytes at a
    // time as fast as it can while the scanner takes its own.
    QByteArray sent;
    quint32 seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 400; ++i) {
        QByteArray chunk(1 + next() % 700, Qt::Uninitialized);
        for (char &c : chunk)
            c = static_cast<char>(next() >> 24);
        sent += chunk;
    }
    std::atomic<bool> writing {true};
    std::thread writer([&] {
        for (int at = 0; at < sent.size(); at += 997)
            device.write(sent.mid(at, 997));
        writing = false;
    });
    QByteArray out;
    while (writing || tool.receivedSize() > 0)
        tool.takeBytes(out, 1 + static_cast<int>(next() % 7));
    writer.join();

    QTRY_COMPARE_WITH_TIMEOUT(tool.takenThenBuffered().size(), sent.size(), 30000);
    QVERIFY(tool.takenThenBuffered() == sent);
}

void TestFaults::sendsFromFourThreads()
{
    // Each chunk: the sender's number, its sequence number, then filler.
    constexpr int Threads = 4;
    constexpr int Chunks = 500;
    constexpr int ChunkSize = 64;
    CPtyDevice device;
    CMySerialPort tool;
    QVERIFY(openOn(tool, device));

    std::vector<std::thread> senders;
    for (int t = 0; t < Threads; ++t) {
        senders.emplace_back([&tool, t] {
            for (int seq = 0; seq < Chunks; ++seq) {
                QByteArray chunk(ChunkSize, char(0x40 + t));
                chunk[0] = char(t);
                chunk[1] = char(seq >> 8);
                chunk[2] = char(seq & 0xFF);
                tool.sendByteArray(chunk);
            }
        });
    }
    for (std::thread &sender : senders)
        sender.join();

    const QByteArray received = device.readExactly(Threads * Chunks * ChunkSize, 10000);
    QCOMPARE(received.size(), Threads * Chunks * ChunkSize);
    int expected[Threads] = {};
    for (int at = 0; at < received.size(); at += ChunkSize) {
        const int t = received[at];
        QVERIFY(t >= 0 && t < Threads);
        const int seq = (quint8(received[at + 1]) << 8) | quint8(received[at + 2]);
        QCOMPARE(seq, expected[t]++);
        QCOMPARE(received.mid(at + 3, ChunkSize - 3), QByteArray(ChunkSize - 3, char(0x40 + t)));
    }
    for (int t = 0; t < Threads; ++t)
        QCOMPARE(expected[t], Chunks);
}

void TestFaults::badFramesBetweenGoodOnes()
{
    // Every byte of a frame, in turn, spoilt by every single bit, between two
    // good frames. The data holds no header byte, so a spoilt header turns
    // the rest of its frame into plain noise.
    const FrameBytes::Words words {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x0888};
    QByteArray stream;
    QList<int> expected;
    int marker = 0;
    for (int offset = 0; offset < 24; ++offset) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray bad = FrameBytes::frame(0x99, words);
            bad[offset] = static_cast<char>(bad[offset] ^ (1 << bit));
            const int first = marker++ % 0x60;
            const int second = marker++ % 0x60;
            stream += FrameBytes::frame(static_cast<quint8>(first), words) + bad
                      + FrameBytes::frame(static_cast<quint8>(second), words);
            expected << first << second;
        }
    }

    CPtyDevice device;
    CMySerialPort tool;
    FrameSink frames;
    tool.m_frameCallBack.Bind(&frames, &FrameSink::onFrame);
    QVERIFY(openOn(tool, device));
    QVERIFY(device.write(stream));
    QVERIFY(device.write(FrameBytes::frame(0x7E, words)));
    QTRY_VERIFY_WITH_TIMEOUT(frames.data0s().contains(0x7E), 10000);

    // A spoilt length byte is not looked at, so such a frame still counts;
    // every good frame is there, in order.
    QList<int> good = frames.data0s();
    good.removeAll(0x99);
    good.removeLast();
    QCOMPARE(good, expected);
}

void TestFaults::badPacketsBetweenGoodOnes()
{
    // Every byte of a packet, in turn, spoilt, between two good packets. A
    // spoilt length can make the parser wait for a longer payload, so each
    // spoilt packet is followed by as much silence as the longest payload
    // takes (zero bytes, which never start a packet).
    const QByteArray payload = QByteArray::fromHex("1122334455667788");
    const auto packet = [&payload](quint16 code) {
        return buildPacket({code, static_cast<quint16>(payload.size())},
                           reinterpret_cast<const quint8 *>(payload.constData()));
    };
    const QByteArray filler(PacketFormat::MaxReceivedPayload + PacketFormat::CheckSize, '\0');
    QByteArray stream;
    QList<int> expected;
    quint16 code = 0x1000;
    const int packetSize = packet(0).size();
    for (int offset = 0; offset < packetSize; ++offset) {
        QByteArray bad = packet(0x0999);
        bad[offset] = static_cast<char>(bad[offset] ^ 0x40);
        stream += packet(code) + bad + filler + packet(code + 1);
        expected << code << code + 1;
        code += 2;
    }

    CPtyDevice device;
    CMySerialPort tool;
    QAnalysis analysis;
    PacketCounter packets;
    analysis.m_payloadCallBack.Bind(&packets, &PacketCounter::onPacket);
    QObject::connect(&tool, &IKestrix::sendShowData, &analysis, &QAnalysis::recvDataByCOM, Qt::DirectConnection);
    QVERIFY(openOn(tool, device));
    QVERIFY(device.write(stream + packet(0x7E7E)));
    QTRY_VERIFY_WITH_TIMEOUT(packets.codes().contains(0x7E7E), 10000);

    QList<int> good = packets.codes();
    good.removeAll(0x0999);
    good.removeLast();
    QCOMPARE(good, expected);
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
