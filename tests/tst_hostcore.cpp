// What every host of ours shares: the inbox between the library's workers
// and the host's thread, and how the machine's ports are described.
#include "crunningcount.h"
#include "cworkerinbox.h"
#include "portpresence.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QtTest>

#include <atomic>
#include <thread>

class TestHostCore : public QObject
{
    Q_OBJECT

private slots:
    void inboxHoldsWorkersBackWhenFull();
    void inboxHoldsFramesButNotPackets();
    void runningCountsGoOnAcrossClosesAndWraps_data();
    void runningCountsGoOnAcrossClosesAndWraps();
    void portDescriptions_data();
    void portDescriptions();
};

void TestHostCore::inboxHoldsWorkersBackWhenFull()
{
    // A worker that finds the inbox full waits until the host takes what is
    // there, so nothing is dropped and nothing grows without end; at the end
    // stopWaiting lets a waiting worker go.
    constexpr int Capacity = 1000;
    CWorkerInbox inbox(CWorkerInbox::WhenFull::Wait, Capacity);
    std::atomic<int> pushed {0};
    std::thread worker([&] {
        for (int i = 0; i < Capacity + 10; ++i) {
            SComFrame frame {};
            frame.m_words[0] = static_cast<quint16>(i);
            inbox.takeFrame(frame);
            ++pushed;
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(pushed.load(), Capacity, 10000);
    const QVector<SHostEvent> first = inbox.take();
    QCOMPARE(first.size(), Capacity);
    QTRY_COMPARE_WITH_TIMEOUT(pushed.load(), Capacity + 10, 10000);
    worker.join();
    const QVector<SHostEvent> rest = inbox.take();
    QCOMPARE(rest.size(), 10);
    QCOMPARE(rest.last().frame.m_words[0], quint16(Capacity + 9));

    for (int i = 0; i < Capacity; ++i)
        inbox.takeFrame(SComFrame {});
    std::atomic<bool> done {false};
    std::thread waiting([&] {
        inbox.takePacket(SPacketHeader {1, 0}, nullptr);
        done = true;
    });
    inbox.stopWaiting();
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    waiting.join();
    QCOMPARE(inbox.take().size(), Capacity + 1);
}

void TestHostCore::inboxHoldsFramesButNotPackets()
{
    // While the host holds frames back (its packet parser far behind), the
    // scanner waits to hand over its frame; the parser's packets still go in,
    // or the parser would wait for a host that waits for the parser.
    CWorkerInbox inbox(CWorkerInbox::WhenFull::Wait, 1000);
    inbox.holdFrames(true);
    std::atomic<bool> frameIn {false};
    std::thread scanner([&] {
        inbox.takeFrame(SComFrame {});
        frameIn = true;
    });
    std::thread parser([&] { inbox.takePacket(SPacketHeader {1, 0}, nullptr); });
    parser.join();
    QCOMPARE(inbox.take().size(), 1);
    QVERIFY(!frameIn.load());
    inbox.holdFrames(false);
    QTRY_VERIFY_WITH_TIMEOUT(frameIn.load(), 10000);
    scanner.join();
    const QVector<SHostEvent> frames = inbox.take();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().kind, SHostEvent::Kind::FrameIn);
}

void TestHostCore::runningCountsGoOnAcrossClosesAndWraps_data()
{
    QTest::addColumn<QVector<int>>("counts"); // as the tool reports them
    QTest::addColumn<qint64>("total");
    QTest::newRow("one run") << QVector<int> {1, 2, 3} << qint64(3);
    QTest::newRow("closed and opened again") << QVector<int> {1, 2, 3, 1, 2} << qint64(5);
    QTest::newRow("past 2^31") << QVector<int> {INT_MAX - 1, INT_MAX, INT_MIN, INT_MIN + 1} << qint64(INT_MAX + 2ll);
    QTest::newRow("a new run after the wrap") << QVector<int> {INT_MAX, INT_MIN, 1} << qint64(INT_MAX + 2ll);
}

void TestHostCore::runningCountsGoOnAcrossClosesAndWraps()
{
    QFETCH(QVector<int>, counts);
    QFETCH(qint64, total);
    // A run whose first count here is c had counted c already.
    CRunningCount count;
    for (int num : counts)
        count.add(num);
    QCOMPARE(count.total(), total);
}

void TestHostCore::portDescriptions_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<QString>("text");
    QTest::newRow("a USB adapter") << "USB Serial" << 0x0403 << "/dev/ttyUSB0  USB Serial, FTDI, A1B2, USB 0403:6001";
    QTest::newRow("no USB ids") << "USB Serial" << -1 << "/dev/ttyUSB0  USB Serial, FTDI, A1B2";
    QTest::newRow("control characters from the device")
        << "USB\x1b[2J Serial" << -1 << "/dev/ttyUSB0  USB?[2J Serial, FTDI, A1B2";
}

void TestHostCore::portDescriptions()
{
    // --list: what the system says of each port, safe to print, or as JSON.
    QFETCH(QString, description);
    QFETCH(int, vendorId);
    QFETCH(QString, text);
    const PortPresence::SPortDescription port {QStringLiteral("/dev/ttyUSB0"), description, QStringLiteral("FTDI"),
                                               QStringLiteral("A1B2"),         vendorId,    vendorId < 0 ? -1 : 0x6001};
    QCOMPARE(PortPresence::text(port), text);
    const QJsonObject json = QJsonDocument::fromJson(PortPresence::json(port).toUtf8()).object();
    QCOMPARE(json.value("port").toString(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(json.value("description").toString(), description);
    QCOMPARE(json.value("manufacturer").toString(), QStringLiteral("FTDI"));
    QCOMPARE(json.value("serialNumber").toString(), QStringLiteral("A1B2"));
    QCOMPARE(json.contains("vendorId"), vendorId >= 0);
    QCOMPARE(json.value("productId").toInt(-1), vendorId < 0 ? -1 : 0x6001);
}

QTEST_GUILESS_MAIN(TestHostCore)
#include "tst_hostcore.moc"
