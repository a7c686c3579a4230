// Every byte that sendData reported as handed to the port reaches the device
// when the port closes: by closePort, by openPort on an open tool, or by
// SerialPortDelete. Each row counts the bytes lost over many cycles and
// prints the count, so that running this test gives the figure.
#include "cptydevice.h"
#include "interface/kestrix.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// A running total that one thread adds to and another waits on.
class Tally
{
public:
    void add(qint64 n)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_total += n;
        }
        m_changed.notify_all();
    }

    qint64 total() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_total;
    }

    // True once the total has reached at least target, false after timeoutMs.
    bool waitFor(qint64 target, int timeoutMs) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_total >= target; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    qint64 m_total = 0; // guarded by m_mutex
};

// Plays the device's reading side on a thread of its own, keeping every byte
// the host sent. A slow reader takes small pieces with a pause between them,
// so that a large send is still on its way when the host closes.
class DeviceReader
{
public:
    DeviceReader(CPtyDevice &device, bool slow)
        : m_device(device)
        , m_slow(slow)
        , m_thread([this] { run(); })
    {
    }

    ~DeviceReader()
    {
        m_stop = true;
        m_thread.join();
    }

    const Tally &received() const { return m_received; }

    QByteArray bytes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    static constexpr int SlowPiece = 4096;

    void run()
    {
        while (!m_stop) {
            const QByteArray piece = m_slow ? m_device.readExactly(SlowPiece, 20) : m_device.read(20);
            if (piece.isEmpty())
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bytes += piece;
            }
            m_received.add(piece.size());
            if (m_slow)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    CPtyDevice &m_device; // read on m_thread only
    const bool m_slow;
    std::atomic<bool> m_stop {false};
    mutable std::mutex m_mutex;
    QByteArray m_bytes; // guarded by m_mutex
    Tally m_received;
    std::thread m_thread; // last: starts once the rest is in place
};

enum class Ending { ClosePort, Reopen, Delete };

// The bytes of one cycle's send, different from cycle to cycle.
QByteArray message(int cycle, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(cycle * 131 + i);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestCloseDrain : public QObject
{
    Q_OBJECT

private slots:
    void reportedBytesReachTheDevice_data();
    void reportedBytesReachTheDevice();
    void aDeviceThatNeverReadsDoesNotHoldCloseBeyondTheBound();
};

void TestCloseDrain::reportedBytesReachTheDevice_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("slowReader");
    QTest::addColumn<int>("cycles");

    const struct
    {
        const char *name;
        Ending ending;
    } endings[] = {
        {"closePort", Ending::ClosePort},
        {"openPort again", Ending::Reopen},
        {"SerialPortDelete", Ending::Delete},
    };
    for (const auto &end : endings) {
        QTest::addRow("%s, 8 bytes", end.name) << end.ending << 8 << false << 300;
        QTest::addRow("%s, 64 KiB", end.name) << end.ending << 64 * 1024 << false << 30;
        QTest::addRow("%s, 1 MiB, slow reader", end.name) << end.ending << 1024 * 1024 << true << 4;
    }
}

void TestCloseDrain::reportedBytesReachTheDevice()
{
    QFETCH(Ending, ending);
    QFETCH(int, size);
    QFETCH(bool, slowReader);
    QFETCH(int, cycles);

    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    DeviceReader reader(device, slowReader);
    const QString baud = QStringLiteral("115200");

    IKestrix *tool = nullptr;
    Tally reported;
    const auto createTool = [&] {
        tool = SerialPortCreate();
        QObject::connect(tool, &IKestrix::sendData, [&reported](int n) { reported.add(n); });
    };
    createTool();
    const auto deleteTool = qScopeGuard([&] { SerialPortDelete(tool); });
    QVERIFY(tool->openPort(device.portName(), baud));

    QByteArray expected;
    qint64 lostBytes = 0;
    int lossyCycles = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const QByteArray bytes = message(cycle, size);
        QVERIFY(tool->sendByteArray(bytes));
        QVERIFY2(reported.waitFor(expected.size() + size, 5000), "the write pump did not report the send");
        expected += bytes;

        // The port closes right after the report: whatever it still holds
        // must be written out first.
        switch (ending) {
        case Ending::ClosePort:
            tool->closePort();
            QVERIFY(tool->openPort(device.portName(), baud));
            break;
        case Ending::Reopen:
            QVERIFY(tool->openPort(device.portName(), baud));
            break;
        case Ending::Delete:
            SerialPortDelete(tool);
            createTool();
            QVERIFY(tool->openPort(device.portName(), baud));
            break;
        }

        // What the close wrote out is on the line once it returns; bytes
        // that are not there within the deadline never come.
        const qint64 target = expected.size() - lostBytes;
        if (!reader.received().waitFor(target, 500)) {
            const qint64 missing = target - reader.received().total();
            lostBytes += missing;
            ++lossyCycles;
        }
    }

    qInfo("%s: %d cycles, %lld of %lld reported bytes lost, in %d cycles", QTest::currentDataTag(), cycles, lostBytes,
          static_cast<long long>(expected.size()), lossyCycles);
    QCOMPARE(lostBytes, qint64(0));
    QCOMPARE(reader.bytes(), expected);
}

void TestCloseDrain::aDeviceThatNeverReadsDoesNotHoldCloseBeyondTheBound()
{
    // The line is full at once and stays full: close gives up after its
    // bound of about two seconds and closes anyway.
    CPtyDevice device;
    IKestrix *tool = SerialPortCreate();
    const auto deleteTool = qScopeGuard([&] { SerialPortDelete(tool); });
    Tally reported;
    QObject::connect(tool, &IKestrix::sendData, [&reported](int n) { reported.add(n); });
    QVERIFY(tool->openPort(device.portName(), QStringLiteral("115200")));
    const int size = 4 * 1024 * 1024;
    QVERIFY(tool->sendByteArray(QByteArray(size, 'n')));
    QVERIFY(reported.waitFor(size, 5000));

    QElapsedTimer timer;
    timer.start();
    tool->closePort();
    const qint64 elapsed = timer.elapsed();
    qInfo("close with a device that never reads: %lld ms", elapsed);
    QVERIFY2(elapsed < 3500, qPrintable(QStringLiteral("close took %1 ms").arg(elapsed)));
    QVERIFY(!tool->isOpened());
}

QTEST_GUILESS_MAIN(TestCloseDrain)
#include "tst_closedrain.moc"
