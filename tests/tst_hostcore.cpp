// What every host of ours shares: the inbox between the library's workers
// and the host's thread.
#include "cworkerinbox.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TestHostCore : public QObject
{
    Q_OBJECT

private slots:
    void inboxHoldsWorkersBackWhenFull();
};

void TestHostCore::inboxHoldsWorkersBackWhenFull()
{
    // A worker that finds the inbox full waits until the host takes what is
    // there, so nothing is dropped and nothing grows without end; at the end
    // stopWaiting lets a waiting worker go.
    constexpr int Capacity = CWorkerInbox::Capacity;
    CWorkerInbox inbox;
    std::atomic<int> pushed{0};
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
    std::atomic<bool> done{false};
    std::thread waiting([&] {
        inbox.takePacket(SPacketHeader {1, 0}, nullptr);
        done = true;
    });
    inbox.stopWaiting();
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    waiting.join();
    QCOMPARE(inbox.take().size(), Capacity + 1);
}

QTEST_GUILESS_MAIN(TestHostCore)
#include "tst_hostcore.moc"
