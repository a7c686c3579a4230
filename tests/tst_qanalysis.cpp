// SPDX-License-Identifier: MIT
// Uses the analyser the way a host does: public headers only, linked against
// the shared library, so a class or symbol that is not exported fails here;
// its packets are built with the wire format, as the hosts build theirs.
#include <kestrix/qanalysis.h>
#include <kestrixwire/packetformat.h>

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QVector>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

constexpr int Deadline = 10000; // ms, for anything the worker does

const QByteArray Good = QByteArray::fromHex("CA0100100002AA5500DE");
const QByteArray Empty = QByteArray::fromHex("CA0100100000004A");

struct Received
{
    quint16 code;
    QByteArray payload; // exactly header.m_length bytes, copied during the call
    QThread *thread;
};

// The payload callback's target: records every packet it is given. With
// holdFirst it keeps the worker inside the first call until release(), so
// that a test can act while the parser is known to be busy.
class Sink
{
public:
    explicit Sink(bool holdFirst = false)
        : m_holdFirst(holdFirst)
    {
    }

    void take(SPacketHeader header, const quint8 *payload)
    {
        m_inCallback = true;
        if (m_holdFirst && m_count == 0) {
            m_holding = true;
            m_release.tryAcquire(1, Deadline);
        }
        {
            QMutexLocker locker(&m_mutex);
            m_received.append({header.m_code, QByteArray(reinterpret_cast<const char *>(payload), header.m_length),
                               QThread::currentThread()});
        }
        ++m_count;
        m_inCallback = false;
    }

    void bindTo(QAnalysis &analysis) { analysis.m_payloadCallBack.Bind(this, &Sink::take); }
    void release() { m_release.release(); }

    int count() const { return m_count; }
    bool holding() const { return m_holding; }
    bool inCallback() const { return m_inCallback; }
    QVector<Received> received()
    {
        QMutexLocker locker(&m_mutex);
        return m_received;
    }

private:
    const bool m_holdFirst;
    QSemaphore m_release;
    QMutex m_mutex; // guards m_received
    QVector<Received> m_received;
    std::atomic<int> m_count {0};
    std::atomic<bool> m_holding {false};
    std::atomic<bool> m_inCallback {false};
};

QThread *workerOf(QAnalysis &analysis)
{
    return analysis.findChild<QThread *>();
}

QByteArray packet(quint16 code, const QByteArray &payload)
{
    return buildPacket({code, static_cast<quint16>(payload.size())},
                       reinterpret_cast<const quint8 *>(payload.constData()));
}

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 13 + seed);
    return bytes;
}

} // namespace

class TestQAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void readyAfterConstruction();
    void deliversEachPacketOnceOnTheWorker_data();
    void deliversEachPacketOnceOnTheWorker();
    void unboundCallbackDropsPackets();
    void sendEmitsWholePackets();
    void twoAnalysersExchangePackets_data();
    void twoAnalysersExchangePackets();
    void bufferOperationsWhileTheParserIsBusy();
    void destructionWaitsForTheLoop();
    void largeBurstDrainsInLinearTime();
    void heldInputKeepsThePacketInHand();
};

void TestQAnalysis::readyAfterConstruction()
{
    QAnalysis analysis;
    QThread *worker = workerOf(analysis);
    QVERIFY(worker);
    QVERIFY(worker->isRunning());
    QCOMPARE(analysis.receivedSize(), 0);
    QVERIFY(analysis.m_payloadCallBack.IsEmpty());
}

void TestQAnalysis::deliversEachPacketOnceOnTheWorker_data()
{
    QTest::addColumn<QVector<QByteArray>>("pieces"); // one recvDataByCOM each

    const QByteArray largest = packet(0x1234, pattern(PacketFormat::MaxReceivedPayload, 1));
    const QByteArray stream = Good + QByteArray::fromHex("00FF13") + Empty + largest + Good;

    QTest::newRow("all in one piece") << QVector<QByteArray> {stream};
    QVector<QByteArray> bytewise;
    for (char byte : stream)
        bytewise << QByteArray(1, byte);
    QTest::newRow("one byte per piece") << bytewise;
    QTest::newRow("cut inside packets") << QVector<QByteArray> {stream.left(3), stream.mid(3, 14), stream.mid(17, 500),
                                                                stream.mid(517)};
}

void TestQAnalysis::deliversEachPacketOnceOnTheWorker()
{
    QFETCH(QVector<QByteArray>, pieces);

    // The pieces are given while the worker is held in the callback of a
    // first packet: a packet cut into pieces must not depend on how the
    // scheduler spaces them (ten idle passes would drop it, by design).
    QAnalysis analysis;
    Sink sink(true);
    sink.bindTo(analysis);
    analysis.recvDataByCOM(Empty);
    QTRY_VERIFY_WITH_TIMEOUT(sink.holding(), Deadline);
    for (const QByteArray &piece : pieces)
        analysis.recvDataByCOM(piece);
    sink.release();

    QTRY_COMPARE_WITH_TIMEOUT(sink.count(), 5, Deadline);
    const QVector<Received> received = sink.received();
    QCOMPARE(received.at(0).payload, QByteArray());
    QCOMPARE(received.at(1).code, quint16(0x0010));
    QCOMPARE(received.at(1).payload, QByteArray::fromHex("AA55"));
    QCOMPARE(received.at(2).code, quint16(0x0010));
    QCOMPARE(received.at(2).payload, QByteArray());
    QCOMPARE(received.at(3).code, quint16(0x1234));
    QCOMPARE(received.at(3).payload, pattern(PacketFormat::MaxReceivedPayload, 1));
    QCOMPARE(received.at(4).payload, QByteArray::fromHex("AA55"));
    for (const Received &one : received)
        QCOMPARE(one.thread, workerOf(analysis));
    QCOMPARE(analysis.receivedSize(), 0);
}

void TestQAnalysis::unboundCallbackDropsPackets()
{
    QAnalysis analysis;
    analysis.recvDataByCOM(Good + Empty + Good);
    QTRY_COMPARE_WITH_TIMEOUT(analysis.receivedSize(), 0, Deadline);
    QVERIFY(workerOf(analysis)->isRunning());
}

void TestQAnalysis::sendEmitsWholePackets()
{
    QAnalysis analysis;
    QSignalSpy spy(&analysis, &QAnalysis::pullData2COM);
    const quint8 payload[] = {0xAA, 0x55};

    analysis.sendPacket({0x0010, 2}, payload);
    analysis.sendPacket({0x0010, 0}, nullptr);
    const QByteArray longest = pattern(0xFFFF, 5);
    analysis.sendPacket({0x0042, 0xFFFF}, reinterpret_cast<const quint8 *>(longest.constData()));
    analysis.sendPacket({0x0010, 2}, nullptr); // nothing to send: no emission
    analysis.sendBytes(0, "x");
    analysis.sendBytes(-1, "x");
    analysis.sendBytes(3, "abc");

    QCOMPARE(spy.count(), 6);
    QCOMPARE(spy.at(0).at(0).toByteArray(), Good);
    QCOMPARE(spy.at(1).at(0).toByteArray(), Empty);
    const QByteArray sentLongest = spy.at(2).at(0).toByteArray();
    QCOMPARE(sentLongest.size(), 0xFFFF + 8);
    QCOMPARE(sentLongest.mid(6, 0xFFFF), longest);
    QCOMPARE(spy.at(3).at(0).toByteArray(), QByteArray());
    QCOMPARE(spy.at(4).at(0).toByteArray(), QByteArray());
    QCOMPARE(spy.at(5).at(0).toByteArray(), QByteArray("abc"));
}

void TestQAnalysis::twoAnalysersExchangePackets_data()
{
    QTest::addColumn<bool>("fromAnotherThread");

    QTest::newRow("sender on the owning thread, direct") << false;
    QTest::newRow("sender on another thread, queued") << true;
}

void TestQAnalysis::twoAnalysersExchangePackets()
{
    QFETCH(bool, fromAnotherThread);

    QAnalysis sender;
    QAnalysis receiver;
    Sink sink;
    sink.bindTo(receiver);
    connect(&sender, &QAnalysis::pullData2COM, &receiver, &QAnalysis::recvDataByCOM);

    const QVector<int> lengths {2, 0, 1, 1034, PacketFormat::MaxReceivedPayload, 77};
    const auto sendAll = [&sender, &lengths] {
        for (int i = 0; i < lengths.size(); ++i) {
            const QByteArray payload = pattern(lengths.at(i), i);
            sender.sendPacket({static_cast<quint16>(0xA000 + i), static_cast<quint16>(payload.size())},
                              reinterpret_cast<const quint8 *>(payload.constData()));
        }
    };
    if (fromAnotherThread) {
        // A join that ThreadSanitizer sees, unlike QThread::wait.
        std::thread thread(sendAll);
        thread.join();
    } else {
        sendAll();
    }

    QTRY_COMPARE_WITH_TIMEOUT(sink.count(), lengths.size(), Deadline);
    const QVector<Received> received = sink.received();
    for (int i = 0; i < lengths.size(); ++i) {
        QCOMPARE(received.at(i).code, quint16(0xA000 + i));
        QCOMPARE(received.at(i).payload, pattern(lengths.at(i), i));
    }
}

void TestQAnalysis::bufferOperationsWhileTheParserIsBusy()
{
    // With the worker held inside the callback, nothing else takes bytes off
    // the buffer, so what the test puts there stays there.
    QAnalysis analysis;
    Sink sink(true);
    sink.bindTo(analysis);
    analysis.recvDataByCOM(Good);
    QTRY_VERIFY_WITH_TIMEOUT(sink.holding(), Deadline);

    analysis.recvDataByCOM("ab");
    analysis.recvDataByCOM("cd");
    QCOMPARE(analysis.receivedSize(), 4);
    // The packet in the callback still counts as unparsed, with its bytes.
    QCOMPARE(analysis.unparsedSize(), qint64(Good.size() + 4));
    QCOMPARE(analysis.receivedData(), QByteArray("abcd"));

    char out = 'x';
    QVERIFY(!analysis.takeByte(&out, 5));
    QCOMPARE(out, 'x');
    QVERIFY(analysis.takeByte(&out, 0));
    QCOMPARE(out, '\0');
    QCOMPARE(analysis.receivedSize(), 4);
    QVERIFY(analysis.takeByte(&out, 3));
    QCOMPARE(out, 'a');
    QCOMPARE(analysis.receivedData(), QByteArray("d"));

    QCOMPARE(analysis.unparsedSize(), qint64(Good.size() + 1));
    QVERIFY(analysis.clearBuffer());
    QCOMPARE(analysis.receivedSize(), 0);
    QCOMPARE(analysis.unparsedSize(), qint64(Good.size()));
    out = 'x';
    QVERIFY(!analysis.takeByte(&out, 1));
    QCOMPARE(out, 'x');

    sink.release();
    QTRY_COMPARE_WITH_TIMEOUT(sink.count(), 1, Deadline);
    QTRY_COMPARE_WITH_TIMEOUT(analysis.unparsedSize(), qint64(0), Deadline);
}

void TestQAnalysis::destructionWaitsForTheLoop()
{
    // The worker is held in the first callback while more packets pile up in
    // the buffer; the analyser is destroyed as soon as it is let go.
    constexpr int Buffered = 200;
    Sink sink(true);
    std::atomic<bool> workerFinished {false};
    auto *analysis = new QAnalysis;
    sink.bindTo(*analysis);
    connect(workerOf(*analysis), &QThread::finished, [&workerFinished] { workerFinished = true; });

    analysis->recvDataByCOM(Good);
    QTRY_VERIFY_WITH_TIMEOUT(sink.holding(), Deadline);
    QByteArray more;
    for (int i = 0; i < Buffered; ++i)
        more += packet(static_cast<quint16>(i), pattern(i, i));
    analysis->recvDataByCOM(more);

    sink.release();
    delete analysis;

    QVERIFY(workerFinished);
    QVERIFY(!sink.inCallback());
    // The pass that was under way when destruction began drained the buffer.
    const int delivered = sink.count();
    QCOMPARE(delivered, 1 + Buffered);
    QCOMPARE(sink.received().last().code, quint16(Buffered - 1));
}

void TestQAnalysis::largeBurstDrainsInLinearTime()
{
    // 8 MiB in one piece. Taking a byte off the front must not move the bytes
    // behind it, or this would take hours instead of well under a second.
    constexpr int Packets = 8000;
    QByteArray burst;
    burst.reserve(Packets * (PacketFormat::MaxReceivedPayload + 8));
    for (int i = 0; i < Packets; ++i)
        burst += packet(static_cast<quint16>(i), pattern(PacketFormat::MaxReceivedPayload, i));
    QVERIFY(burst.size() > 8 * 1000 * 1000);

    QAnalysis analysis;
    Sink sink;
    sink.bindTo(analysis);
    analysis.recvDataByCOM(burst);

    // Generous for slow builds (ThreadSanitizer) on a loaded machine; the
    // wait ends as soon as the last packet is in.
    QTRY_COMPARE_WITH_TIMEOUT(sink.count(), Packets, 240000);
    const QVector<Received> received = sink.received();
    for (int i = 0; i < Packets; ++i)
        QCOMPARE(received.at(i).code, quint16(i));
    QCOMPARE(received.last().payload, pattern(PacketFormat::MaxReceivedPayload, Packets - 1));
}

void TestQAnalysis::heldInputKeepsThePacketInHand()
{
    // While its owner holds the line back, a packet's head waits for the rest
    // through a pause many times the ten passes that a silence of the line
    // gets. The pause is the input under test, not a wait for the worker.
    QAnalysis analysis;
    Sink sink;
    sink.bindTo(analysis);
    analysis.setInputHeld(true);
    analysis.recvDataByCOM(Good.left(5));
    QTRY_COMPARE_WITH_TIMEOUT(analysis.receivedSize(), 0, Deadline);
    QThread::msleep(500);
    analysis.recvDataByCOM(Good.mid(5));
    analysis.setInputHeld(false);
    analysis.recvDataByCOM(Empty);

    QTRY_COMPARE_WITH_TIMEOUT(sink.count(), 2, Deadline);
    QCOMPARE(sink.received().at(0).payload, QByteArray::fromHex("AA55"));
    QCOMPARE(sink.received().at(1).payload, QByteArray());
}

QTEST_GUILESS_MAIN(TestQAnalysis)
#include "tst_qanalysis.moc"
