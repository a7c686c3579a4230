// SPDX-License-Identifier: MIT
#include "common/qmythread.h"
#include "cptydevice.h"
#include "flooder.h"
#include "framebytes.h"
#include "framesink.h"
#include "tool/cmyserialport.h"
#include "waituntil.h"

#include <QMutex>
#include <QSemaphore>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using FrameBytes::Words;

namespace {

// Every signal of a tool, in the order emitted, recorded on whichever thread
// emits it.
class EventLog : public QObject
{
public:
    // One emitted signal. The value holds its single argument, and is an invalid QVariant for
    // comRecive, which is recorded with none.
    struct Event
    {
        QByteArray name;
        QVariant value;
    };

    // Direct connections run each recorder inside the emit, on the emitting thread. The log
    // therefore needs no event loop, and one thread's signals are logged in the order it emits
    // them. The mutex is needed because the host and the workers append to the same vector.
    explicit EventLog(IKestrix *tool)
    {
        const auto record = [this](const char *name, QVariant value) {
            QMutexLocker locker(&m_mutex);
            m_events.append({name, value});
        };
        // The lambdas capture record by copy, because it is local to this constructor and the
        // signals come long after it has returned.
        connect(
            tool, &IKestrix::comRecive, this, [=] { record("comRecive", {}); }, Qt::DirectConnection);
        connect(
            tool, &IKestrix::recvData, this, [=](int n) { record("recvData", n); }, Qt::DirectConnection);
        connect(
            tool, &IKestrix::sendData, this, [=](int n) { record("sendData", n); }, Qt::DirectConnection);
        connect(
            tool, &IKestrix::sendNum, this, [=](int n) { record("sendNum", n); }, Qt::DirectConnection);
        connect(
            tool, &IKestrix::recvNum, this, [=](int n) { record("recvNum", n); }, Qt::DirectConnection);
        connect(
            tool, &IKestrix::sendShowData, this, [=](QByteArray b) { record("sendShowData", b); },
            Qt::DirectConnection);
        connect(
            tool, &IKestrix::CallBackPullData, this, [=](QByteArray b) { record("CallBackPullData", b); },
            Qt::DirectConnection);
    }

    // A copy of its own, made under the lock: the recording threads go on
    // appending while the test reads.
    QVector<Event> events() const
    {
        QMutexLocker locker(&m_mutex);
        QVector<Event> copy = m_events;
        copy.detach();
        return copy;
    }

    // The arguments of one signal, oldest first. The name is compared as text, so a misspelt one
    // gives an empty list and not an error.
    QVector<QVariant> values(const char *name) const
    {
        QVector<QVariant> found;
        for (const Event &event : events()) {
            if (event.name == name)
                found.append(event.value);
        }
        return found;
    }

    QList<int> ints(const char *name) const
    {
        QList<int> found;
        for (const QVariant &value : values(name))
            found.append(value.toInt());
        return found;
    }

    // Sums the arguments of a signal that reports sizes. How the bytes were split over reads or
    // writes does not matter: reports of 3 and 4 give 7, just as one report of 7 does.
    int total(const char *name) const
    {
        int sum = 0;
        for (int n : ints(name))
            sum += n;
        return sum;
    }

    // Joins the payloads of sendShowData in order, which gives the received stream whatever way it
    // was cut into reads.
    QByteArray shownBytes() const
    {
        QByteArray bytes;
        for (const QVariant &value : values("sendShowData"))
            bytes += value.toByteArray();
        return bytes;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable QMutex m_mutex;
    QVector<Event> m_events;
};

// The frame as it lies in memory, for comparing whole frames byte by byte. Multi-byte words appear
// in whatever order they have at that moment.
QByteArray frameBytes(const SComFrame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(&frame), sizeof frame);
}

// A derived tool that records every virtual call it receives, then does what
// the tool does. Calls on the thread that made it (the host's) and calls on
// the tool's workers are kept apart. A swapWord inside a swapFrame is
// recorded with the offset of its word in the frame.
class CallRecorder : public CMySerialPort
{
public:
    // The workers must stop here, while this class is still whole. Once this body ends the
    // recording members are destroyed, and a scanner still running would call overrides that lock
    // a dead mutex and append to a dead list.
    ~CallRecorder() override { stopWorkers(); }

    QStringList hostCalls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_host.calls;
    }

    QStringList workerCalls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_workers.calls;
    }

    // Empties both lists, so that the calls made while setting up do not count as calls of the
    // operation under test.
    void forget()
    {
        QMutexLocker locker(&m_mutex);
        m_host.calls.clear();
        m_workers.calls.clear();
    }

    void closePort() override
    {
        record("closePort");
        CMySerialPort::closePort();
    }
    bool openPort(const QString &portName, const QString &baudRate) override
    {
        record("openPort");
        return CMySerialPort::openPort(portName, baudRate);
    }
    bool isOpened() override
    {
        record("isOpened");
        return CMySerialPort::isOpened();
    }
    int receivedSize() override
    {
        record("receivedSize");
        return CMySerialPort::receivedSize();
    }
    QByteArray receivedData() override
    {
        record("receivedData");
        return CMySerialPort::receivedData();
    }
    bool takeByte(char *out, int count) override
    {
        record("takeByte");
        return CMySerialPort::takeByte(out, count);
    }
    bool takeBytes(QByteArray &out, int count) override
    {
        record(QStringLiteral("takeBytes(%1)").arg(count));
        return CMySerialPort::takeBytes(out, count);
    }
    bool clearAll() override
    {
        record("clearAll");
        return CMySerialPort::clearAll();
    }
    bool clearBuffers() override
    {
        record("clearBuffers");
        return CMySerialPort::clearBuffers();
    }
    bool sendBytes(int count, const char *data) override
    {
        record("sendBytes");
        return CMySerialPort::sendBytes(count, data);
    }
    bool sendByteArray(const QByteArray &data) override
    {
        record("sendByteArray");
        return CMySerialPort::sendByteArray(data);
    }
    bool swapFrame(SComFrame *frame) override
    {
        record("swapFrame");
        // Remembered for the length of the base call, so that the swapWord calls it makes can be
        // recorded as offsets. It is cleared afterwards, because a later swapWord from the host
        // belongs to no frame.
        side().frame = reinterpret_cast<const char *>(frame);
        const bool result = CMySerialPort::swapFrame(frame);
        side().frame = nullptr;
        return result;
    }
    bool swapWord(quint16 *word) override
    {
        const char *frame = side().frame;
        // The distance in bytes from the start of the frame: the first of m_words is recorded as
        // swapWord@8. With no swapFrame in progress on this side the name stands alone.
        record(frame ? QStringLiteral("swapWord@%1").arg(reinterpret_cast<const char *>(word) - frame)
                     : QStringLiteral("swapWord"));
        return CMySerialPort::swapWord(word);
    }
    bool sendFrame(const SComFrame *frame) override
    {
        record("sendFrame");
        return CMySerialPort::sendFrame(frame);
    }

private:
    // What is kept for one side, host or workers. Only the call list is shared between threads;
    // the frame pointer is read and written by the side's own thread, so it needs no lock.
    struct Side
    {
        QStringList calls; // guarded by m_mutex
        const char *frame = nullptr; // the frame of the swapFrame in progress; this side's thread only
    };

    // A thread other than the one that built the recorder counts as a worker.
    Side &side() { return QThread::currentThread() == m_hostThread ? m_host : m_workers; }

    void record(const QString &call)
    {
        // The side is chosen before locking, as that depends only on the current thread. The lock
        // is needed for the list, which the test may be copying meanwhile.
        Side &mine = side();
        QMutexLocker locker(&m_mutex);
        mine.calls.append(call);
    }

    // Taken at construction, so the recorder has to be created on the thread that later makes the
    // host calls.
    QThread *const m_hostThread = QThread::currentThread();
    mutable QMutex m_mutex;
    Side m_host;
    Side m_workers; // only the scanner makes virtual calls among them
};

// What the scanner called for one frame, without the polls of receivedSize
// before and after it, and with each run of them counted once.
QStringList scannerCallsForOneFrame(QStringList calls)
{
    // Only neighbouring receivedSize entries are merged. Other repeated calls stay, so a word
    // swapped twice or a byte taken twice in a row would still show. The number of polls depends
    // on timing and would make the comparison unstable.
    calls.erase(std::unique(calls.begin(), calls.end(),
                            [](const QString &a, const QString &b) {
                                return a == b && a == QLatin1String("receivedSize");
                            }),
                calls.end());
    // Polls before the first take and after the last swap come from the idle scanner and say
    // nothing about the frame.
    while (!calls.isEmpty() && calls.first() == QLatin1String("receivedSize"))
        calls.removeFirst();
    while (!calls.isEmpty() && calls.last() == QLatin1String("receivedSize"))
        calls.removeLast();
    return calls;
}

using ToolOperation = std::function<void(IKestrix &tool, CPtyDevice &device)>;

} // namespace

// Lets QVariant carry the type, which QTest::addColumn and QFETCH need. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(ToolOperation)

class TestCMySerialPort : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after every test function, and for every data row too,
    // so each row starts with a new device and a new tool.
    void init();
    void cleanup();

    void freshToolRunsItsWorkersAndRefusesToSend();
    void openFailures_data();
    void openFailures();
    void failedReopenKeepsFlagBuffersAndCounts();
    void readsAreReportedInOrder();
    void sendsAreQueuedCountedAndWritten();
    void emptySendIsCountedButNotWritten();
    void take_data();
    void take();
    void countersAndWhatResetsThem();
    void closeEmptiesAndResets();

    void framesAcrossReads_data();
    void framesAcrossReads();
    void waitsForTheWholeBody();
    void frameReachesTheCallbackInHostOrder();
    void callbackRunsWithoutTheReceiveLock();
    void receiveLimitIsKeptInItsRange_data();
    void receiveLimitIsKeptInItsRange();
    void readPumpHoldsTheLineAtTheLimit_data();
    void readPumpHoldsTheLineAtTheLimit();
    void unboundCallbackStillCounts();
    void closeWhileHeaderMatchedKeepsTheScanState();
    void sendFrame_data();
    void sendFrame();
    void sendFrameWhileClosedSendsNothing();
    void swapFrameAndWord();
    void virtualCallsReachExactlyTheirOperations_data();
    void virtualCallsReachExactlyTheirOperations();

    void createAndDeleteWithoutOpening();
    void deleteWhileTheDeviceFloods();
    void deviceVanishesMidStreamAndReopens();

private:
    bool open();
    // Leaves exactly count bytes (fewer than a frame body) in the receive
    // buffer: the scanner sees a header and then waits for the rest.
    bool parkBytes(const QByteArray &bytes);
    // Writes chunks one read at a time: each chunk is in the tool before the
    // next is written.
    bool writeInSeparateReads(const QList<QByteArray> &chunks);

    FrameSink &sink() { return *m_sink; }

    // The tool uses the other three: it has the device's port open, emits to the log and calls the
    // sink. That decides the order of release in cleanup.
    std::unique_ptr<CPtyDevice> m_device;
    std::unique_ptr<CMySerialPort> m_tool;
    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<FrameSink> m_sink;
};

void TestCMySerialPort::init()
{
    m_device = std::make_unique<CPtyDevice>();
    QVERIFY2(m_device->isValid(), qPrintable(m_device->errorString()));
    m_tool = std::make_unique<CMySerialPort>();
    // The log and the sink are attached while the port is still closed, so the first read or send
    // cannot slip past them.
    m_log = std::make_unique<EventLog>(m_tool.get());
    m_sink = std::make_unique<FrameSink>();
    m_tool->m_frameCallBack.Bind(m_sink.get(), &FrameSink::onFrame);
}

void TestCMySerialPort::cleanup()
{
    // The tool goes first, because until its workers have ended they may emit into the log or call
    // the sink. Releasing either one earlier would leave them a dangling target.
    m_tool.reset();
    m_log.reset();
    m_device.reset();
    m_sink.reset();
}

bool TestCMySerialPort::open()
{
    // Takes the name from the current device, so it also works after a test has replaced m_device.
    return m_tool->openPort(m_device->portName(), QStringLiteral("115200"));
}

bool TestCMySerialPort::parkBytes(const QByteArray &bytes)
{
    // The log keeps totals for the whole test, so the wait below counts from what had already
    // arrived.
    const int before = m_log->total("recvData");
    if (!m_device->write(FrameBytes::header() + bytes))
        return false;
    // Both conditions are needed. The total shows that all bytes were read, and the size shows
    // that the scanner has taken the 4 header bytes out again. For "12345", 9 bytes are reported
    // and 5 stay. With 20 or more the scanner would take a body, and the size would not settle at
    // the count.
    return waitUntil([&] {
        return m_log->total("recvData") == before + 4 + bytes.size() && m_tool->receivedSize() == bytes.size();
    });
}

bool TestCMySerialPort::writeInSeparateReads(const QList<QByteArray> &chunks)
{
    for (const QByteArray &chunk : chunks) {
        // Waiting for the running total keeps two chunks from sharing a read. One chunk may still
        // arrive in several reads, which is why reports are added up and not counted.
        const int target = m_log->total("recvData") + chunk.size();
        if (!m_device->write(chunk) || !waitUntil([&] { return m_log->total("recvData") >= target; }))
            return false;
    }
    return true;
}

void TestCMySerialPort::freshToolRunsItsWorkersAndRefusesToSend()
{
    const auto workers = m_tool->findChildren<QMyThread *>();
    // The workers are children of the tool, which is how tests find them without access to its
    // private members.
    QCOMPARE(workers.size(), 3);
    for (QMyThread *worker : workers)
        QVERIFY(worker->isRunning());
    QVERIFY(!m_tool->isOpened());
    QCOMPARE(m_tool->receivedSize(), 0);
    QVERIFY(!m_tool->sendBytes(3, "abc"));
    QVERIFY(!m_tool->sendByteArray("abc"));
    // A refused send emits nothing, so it takes no number from the send count either.
    QVERIFY(m_log->events().isEmpty());

    const QMetaObject *meta = m_tool->metaObject();
    // Pins the class names and the chain CMySerialPort, IKestrix, QObject as the meta-object
    // system reports them. Renaming a class or putting another in between fails here.
    QCOMPARE(meta->className(), "CMySerialPort");
    QCOMPARE(meta->superClass()->className(), "IKestrix");
    QCOMPARE(meta->superClass()->superClass(), &QObject::staticMetaObject);
    // Looking the type up by its name must give the same id as the template; a name that is not
    // registered gives the id of an unknown type.
    QCOMPARE(QMetaType::type("SComFrame"), qMetaTypeId<SComFrame>());
}

void TestCMySerialPort::openFailures_data()
{
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("baudRate");
    QTest::newRow("no such port") << QStringLiteral("/dev/kestrix-no-such-port") << QStringLiteral("115200");
    // Not a decimal number: the rate 0 is tried, which the line refuses.
    QTest::newRow("baud rate not a number") << QStringLiteral("pty") << QStringLiteral("fast");
}

void TestCMySerialPort::openFailures()
{
    QFETCH(QString, portName);
    QFETCH(QString, baudRate);
    // The word pty stands for this row's device. Its real path cannot be in the table, since the
    // rows are built before init creates the device.
    if (portName == QLatin1String("pty"))
        portName = m_device->portName();
    QVERIFY(!m_tool->openPort(portName, baudRate));
    QVERIFY(!m_tool->isOpened());
    QVERIFY(!m_tool->sendByteArray("x"));
}

void TestCMySerialPort::failedReopenKeepsFlagBuffersAndCounts()
{
    QVERIFY(open());
    QVERIFY(m_tool->sendByteArray("ab"));
    QVERIFY(parkBytes("12345"));

    QVERIFY(!m_tool->openPort(QStringLiteral("/dev/kestrix-no-such-port"), QStringLiteral("115200")));
    QVERIFY(m_tool->isOpened()); // the flag says open ...
    QVERIFY(!m_tool->sendByteArray("x")); // ... the port is closed
    QCOMPARE(m_tool->receivedData(), QByteArray("12345"));

    QVERIFY(open());
    QVERIFY(m_tool->sendByteArray("c"));
    // The numbers go on from 1 to 2: neither the failed reopen nor the successful one restarts the
    // count, and the refused "x" used up no number.
    QCOMPARE(m_log->ints("sendNum"), QList<int>({1, 2}));
}

void TestCMySerialPort::readsAreReportedInOrder()
{
    QVERIFY(open());
    QByteArray sent;
    for (int i = 0; i < 5; ++i) {
        // For i = 2 this is "222" followed by the bytes 00 and ff. The zero byte would cut the
        // data short wherever it was handled as a C string.
        const QByteArray chunk = QByteArray::number(i).repeated(i + 1) + QByteArray::fromHex("00ff");
        QVERIFY(writeInSeparateReads({chunk}));
        sent += chunk;
    }

    // Every read: comRecive, then the bytes, then their number.
    const auto events = m_log->events();
    // Five chunks mean at least five reads of three events each. There may be more, as a chunk can
    // be split, but the events still have to come in threes.
    QVERIFY(events.size() >= 15);
    QCOMPARE(events.size() % 3, 0);
    for (int i = 0; i < events.size(); i += 3) {
        QCOMPARE(events[i].name, QByteArray("comRecive"));
        QCOMPARE(events[i + 1].name, QByteArray("sendShowData"));
        QCOMPARE(events[i + 2].name, QByteArray("recvData"));
        QCOMPARE(events[i + 2].value.toInt(), events[i + 1].value.toByteArray().size());
    }
    QCOMPARE(m_log->shownBytes(), sent);
}

void TestCMySerialPort::sendsAreQueuedCountedAndWritten()
{
    QVERIFY(open());
    QVERIFY(m_tool->sendBytes(3, "\x01\x00\xff"));
    QCOMPARE(m_device->readExactly(3, 5000), QByteArray("\x01\x00\xff", 3));
    // The bytes can reach the device before the log has the report, so the report is waited for.
    // Once it is there, the list of events below is complete.
    QTRY_COMPARE_WITH_TIMEOUT(m_log->ints("sendData"), QList<int>({3}), 5000);

    const auto events = m_log->events();
    QCOMPARE(events.size(), 3);
    // The order is part of the contract: the send is numbered first, then its bytes are shown, and
    // the written count comes last.
    QCOMPARE(events[0].name, QByteArray("sendNum"));
    QCOMPARE(events[0].value.toInt(), 1);
    QCOMPARE(events[1].name, QByteArray("CallBackPullData"));
    QCOMPARE(events[1].value.toByteArray(), QByteArray("\x01\x00\xff", 3));
    QCOMPARE(events[2].name, QByteArray("sendData"));

    // The count decides and the text is not looked at. The send takes number 2 but adds no
    // sendData report, as the total below shows.
    QVERIFY(m_tool->sendBytes(0, "ignored")); // nothing to send, still a send
    // More than the port takes at a time (at 115200 baud at first a tenth of
    // a second's worth): written, and reported, in pieces that add up to it.
    QVERIFY(m_tool->sendByteArray(QByteArray(10000, 'z')));
    QCOMPARE(m_device->readExactly(10000, 5000), QByteArray(10000, 'z'));
    QCOMPARE(m_log->ints("sendNum"), QList<int>({1, 2, 3}));
    QTRY_COMPARE_WITH_TIMEOUT(m_log->total("sendData"), 3 + 10000, 5000);
    // One report belongs to the first three bytes, so more than two means that the 10000 bytes
    // were reported in at least two pieces.
    QVERIFY(m_log->ints("sendData").size() > 2);
}

void TestCMySerialPort::emptySendIsCountedButNotWritten()
{
    QVERIFY(open());
    QVERIFY(m_tool->sendByteArray(QByteArray()));
    QCOMPARE(m_log->ints("sendNum"), QList<int>({1}));
    QCOMPARE(m_log->values("CallBackPullData").value(0).toByteArray(), QByteArray());

    // A later write shows the empty send never reached the line.
    QVERIFY(m_tool->sendByteArray("next"));
    QCOMPARE(m_device->readExactly(4, 5000), QByteArray("next"));
    // The list holds only the 4. A write of the empty data would have put a 0 in front of it.
    QTRY_COMPARE_WITH_TIMEOUT(m_log->ints("sendData"), QList<int>({4}), 5000);
}

void TestCMySerialPort::take_data()
{
    QTest::addColumn<QByteArray>("buffered");
    QTest::addColumn<bool>("single"); // takeByte rather than takeBytes
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("left");

    const QByteArray four("abcd");
    const QByteArray five("abcde");
    // Asking for more than is there fails as a whole: the output array keeps its old contents and
    // the buffer loses nothing.
    QTest::newRow("bytes: one short") << four << false << 5 << false << QByteArray("untouched") << four;
    QTest::newRow("bytes: exactly all") << five << false << 5 << true << five << QByteArray();
    QTest::newRow("bytes: some") << five << false << 2 << true << QByteArray("ab") << QByteArray("cde");
    QTest::newRow("bytes: zero") << five << false << 0 << true << QByteArray() << five;
    // A negative count behaves like zero: it succeeds, empties the output array and leaves the
    // buffer alone.
    QTest::newRow("bytes: negative") << five << false << -3 << true << QByteArray() << five;
    // The count says how many bytes leave the buffer, while only the first is stored. Taking 3
    // from "xyz" gives x and loses y and z.
    QTest::newRow("byte: takes count, stores one")
        << QByteArray("xyz") << true << 3 << true << QByteArray("x") << QByteArray();
    QTest::newRow("byte: one short") << QByteArray("xyz") << true << 4 << false << QByteArray("u") << QByteArray("xyz");
    // A zero count removes nothing but still writes to the output, so the caller's byte does not
    // keep its old value.
    QTest::newRow("byte: zero stores a zero byte")
        << QByteArray("xyz") << true << 0 << true << QByteArray(1, '\0') << QByteArray("xyz");
}

void TestCMySerialPort::take()
{
    QFETCH(QByteArray, buffered);
    QFETCH(bool, single);
    QFETCH(int, count);
    QFETCH(bool, result);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, left);

    QVERIFY(open());
    // Every row stays below the 20 bytes of a frame body. The scanner has seen a header and waits,
    // so it leaves these bytes to the test.
    QVERIFY(parkBytes(buffered));
    if (single) {
        // The start value that the "one short" row expects to find again, which shows that a
        // refused take does not write.
        char byte = 'u';
        QCOMPARE(m_tool->takeByte(&byte, count), result);
        QCOMPARE(QByteArray(1, byte), out);
    } else {
        QByteArray taken("untouched");
        QCOMPARE(m_tool->takeBytes(taken, count), result);
        QCOMPARE(taken, out);
    }
    QCOMPARE(m_tool->receivedData(), left);
    QCOMPARE(m_tool->receivedSize(), left.size());
}

void TestCMySerialPort::countersAndWhatResetsThem()
{
    QVERIFY(open());
    QVERIFY(m_tool->sendByteArray("a"));
    QVERIFY(m_tool->sendByteArray("b"));
    QVERIFY(m_device->write(FrameBytes::frame(1)));
    // The frame must be counted before the buffers are cleared, or the clearing could remove it
    // before the scanner has seen it.
    QTRY_COMPARE_WITH_TIMEOUT(m_log->ints("recvNum"), QList<int>({1}), 5000);

    // Clearing only the buffers keeps both counts: the next send is number 3 and the next frame
    // number 2.
    QVERIFY(m_tool->clearBuffers());
    QVERIFY(m_tool->sendByteArray("c"));
    QVERIFY(m_device->write(FrameBytes::frame(2)));
    QTRY_COMPARE_WITH_TIMEOUT(m_log->ints("recvNum"), QList<int>({1, 2}), 5000);

    // Clearing everything restarts both counts, so the next send and the next frame are number 1
    // again.
    QVERIFY(m_tool->clearAll());
    QVERIFY(m_tool->sendByteArray("d"));
    QVERIFY(m_device->write(FrameBytes::frame(3)));
    QTRY_COMPARE_WITH_TIMEOUT(m_log->ints("recvNum"), QList<int>({1, 2, 1}), 5000);
    QCOMPARE(m_log->ints("sendNum"), QList<int>({1, 2, 3, 1}));
}

void TestCMySerialPort::closeEmptiesAndResets()
{
    QVERIFY(open());
    QVERIFY(m_tool->sendByteArray("a"));
    QVERIFY(parkBytes("abc"));

    m_tool->closePort();
    QVERIFY(!m_tool->isOpened());
    QCOMPARE(m_tool->receivedSize(), 0);
    QVERIFY(!m_tool->sendByteArray("b"));

    QVERIFY(open());
    QVERIFY(m_tool->sendByteArray("c"));
    // Closing restarts the count, which is why the second send is number 1 again. The send refused
    // while the port was closed does not appear.
    QCOMPARE(m_log->ints("sendNum"), QList<int>({1, 1}));
}

void TestCMySerialPort::framesAcrossReads_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<int>>("data0s"); // the frames delivered, in order

    // What the scanner makes of the bytes is tst_frameprotocol's; these are
    // the ways the read pump and the receive buffer bring them to it.
    const QByteArray one = FrameBytes::frame(0x11, {0x1234, 0, 0, 0, 0, 0, 0, 0xFFFF});
    const QByteArray two = FrameBytes::frame(0x22);
    QList<QByteArray> bytewise;
    for (char c : one)
        bytewise.append(QByteArray(1, c));

    QTest::newRow("one byte per read") << bytewise << QList<int> {0x11};
    // Long runs in one read: the scanner works through them in several turns
    // of its lock, and a header may be cut anywhere by them.
    QTest::newRow("long noise, then a frame")
        << QList<QByteArray> {QByteArray(10000, '\x5C') + one} << QList<int> {0x11};
    for (int noise = 4092; noise <= 4097; ++noise) {
        QTest::addRow("%d bytes of noise, then a frame", noise)
            << QList<QByteArray> {QByteArray(noise, '\x5C') + one + two} << QList<int> {0x11, 0x22};
    }
    const QByteArray longNoise(5000, '\x5C');
    QTest::newRow("header split between long reads")
        << QList<QByteArray> {longNoise + one.left(2), one.mid(2) + longNoise} << QList<int> {0x11};
    QTest::newRow("body split between long reads")
        << QList<QByteArray> {longNoise + one.left(10), one.mid(10) + longNoise} << QList<int> {0x11};
    // More than the scanner takes under one hold of its lock, in frames and
    // in bytes: the frames of each piece are handed on, in order, before the
    // next piece.
    QByteArray many;
    QList<int> manyData0s;
    for (int i = 0; i < 3000; ++i) {
        many += FrameBytes::frame(static_cast<quint8>(i)) + QByteArray(i % 3, '\x5C');
        manyData0s.append(i % 256);
    }
    QTest::newRow("more than one turn of the lock takes") << QList<QByteArray> {many} << manyData0s;
}

void TestCMySerialPort::framesAcrossReads()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<int>, data0s);

    QVERIFY(open());
    QVERIFY(writeInSeparateReads(reads));
    // A marker frame after the case: once it is in, the case is fully scanned.
    QVERIFY(m_device->write(FrameBytes::frame(0x7E)));
    // value gives 0 for an index out of range, so polling before the first frame, with index -1,
    // is harmless. 0x7E is not used as a data byte by any row, so it identifies the marker.
    QTRY_COMPARE_WITH_TIMEOUT(sink().data0s().value(sink().count() - 1), 0x7E, 5000);

    QCOMPARE(sink().data0s(), data0s + QList<int> {0x7E});
    QList<int> counts;
    // The marker is counted too: with two frames in the row the numbers are 1, 2, 3. A frame
    // wrongly accepted from the noise would add a number.
    for (int n = 1; n <= data0s.size() + 1; ++n)
        counts.append(n);
    QCOMPARE(m_log->ints("recvNum"), counts);
}

void TestCMySerialPort::waitsForTheWholeBody()
{
    QVERIFY(open());
    const QByteArray frame = FrameBytes::frame(0x55);
    // Skips the 4 header bytes, which parkBytes writes itself, and leaves out the last byte: 19 of
    // the 20 body bytes are parked.
    QVERIFY(parkBytes(frame.mid(4, 19)));
    QCOMPARE(sink().count(), 0);
    QVERIFY(m_device->write(frame.right(1)));
    QTRY_COMPARE_WITH_TIMEOUT(sink().data0s(), QList<int> {0x55}, 5000);
    // The body leaves the buffer as a whole, with nothing kept back and nothing taken twice.
    QCOMPARE(m_tool->receivedSize(), 0);
}

void TestCMySerialPort::frameReachesTheCallbackInHostOrder()
{
    QVERIFY(open());
    QVERIFY(m_device->write(FrameBytes::frame(0x01, {0x1234, 0xABCD, 0, 0, 0, 0, 0, 0x00FF})));
    QTRY_COMPARE_WITH_TIMEOUT(sink().count(), 1, 5000);

    const SComFrame frame = sink().frames().at(0);
    QCOMPARE(frameBytes(frame).left(4), QByteArray::fromHex("ca010014"));
    // The words cross the line high byte first, and the callback gets them as ordinary numbers.
    // Without the swap a little-endian host would see 0x3412 here.
    QCOMPARE(frame.m_words[0], quint16(0x1234));
    QCOMPARE(frame.m_words[1], quint16(0xABCD));
    QCOMPARE(frame.m_words[7], quint16(0x00FF));
    QCOMPARE(frame.m_length, quint8(0x14));
    // The bitwise complement of the length: 0x14 is 00010100, and 11101011 is 0xEB.
    QCOMPARE(frame.m_lengthInv, quint8(0xEB));
    // The callback runs on a worker of the tool, not on the host's thread, so what it touches has
    // to be guarded accordingly.
    QVERIFY(sink().threads().at(0) != QThread::currentThread());

    // recvNum comes before the callback.
    QCOMPARE(m_log->ints("recvNum"), QList<int> {1});
}

namespace {

// A frame callback that uses the tool's receive buffer, as a host may.
struct TakingCallback
{
    CMySerialPort *tool = nullptr;
    std::atomic<int> frames {0};
    void onFrame(SComFrame)
    {
        QByteArray none;
        tool->takeBytes(none, 0);
        tool->receivedData();
        ++frames;
    }
};

} // namespace

void TestCMySerialPort::callbackRunsWithoutTheReceiveLock()
{
    TakingCallback callback;
    callback.tool = m_tool.get();
    m_tool->m_frameCallBack.Bind(&callback, &TakingCallback::onFrame);
    QVERIFY(open());
    QVERIFY(m_device->write(FrameBytes::frame(1) + FrameBytes::frame(2) + FrameBytes::frame(3)));
    QTRY_COMPARE_WITH_TIMEOUT(callback.frames.load(), 3, 5000);
    m_tool->closePort();
}

void TestCMySerialPort::receiveLimitIsKeptInItsRange_data()
{
    QTest::addColumn<qint64>("asked");
    QTest::addColumn<qint64>("kept");

    QTest::newRow("below a frame") << qint64(-5) << IKestrixReceiveLimit::MinReceiveLimit;
    QTest::newRow("in range") << qint64(4096) << qint64(4096);
    QTest::newRow("beyond what a buffer holds") << (qint64(1) << 40) << IKestrixReceiveLimit::MaxReceiveLimit;
}

void TestCMySerialPort::receiveLimitIsKeptInItsRange()
{
    QFETCH(qint64, asked);
    QFETCH(qint64, kept);

    // Asked for as a host asks, through the interface it sees.
    IKestrix *tool = m_tool.get();
    auto *limit = qobject_cast<IKestrixReceiveLimit *>(tool);
    QVERIFY(limit);
    QCOMPARE(limit->receiveLimit(), IKestrixReceiveLimit::DefaultReceiveLimit);
    limit->setReceiveLimit(asked);
    QCOMPARE(limit->receiveLimit(), kept);
}

namespace {

// A host's consumer: says what it has not taken, counts how often the read
// pump asked and records what it was told of the line.
struct CountingConsumer : IKestrixReceiveConsumer
{
    qint64 untakenBytes() override
    {
        ++asks;
        return untaken;
    }
    void receiveHeld(bool held) override
    {
        QMutexLocker locker(&mutex);
        told.append(held);
    }
    QList<bool> toldHeld()
    {
        QMutexLocker locker(&mutex);
        return told;
    }

    std::atomic<qint64> untaken {0};
    std::atomic<int> asks {0};
    QMutex mutex;
    QList<bool> told; // guarded by mutex
};

// Holds the scanner in the callback of the first frame until let go, at the
// latest when it goes.
struct HeldScanner
{
    ~HeldScanner() { letGo(); }
    void onFrame(SComFrame)
    {
        if (frames++ == 0)
            released.acquire();
    }
    void letGo()
    {
        if (!let.exchange(true))
            released.release();
    }
    std::atomic<int> frames {0};
    std::atomic<bool> let {false};
    QSemaphore released;
};

} // namespace

void TestCMySerialPort::readPumpHoldsTheLineAtTheLimit_data()
{
    QTest::addColumn<bool>("byConsumer"); // the consumer holds the line, or the receive buffer does

    QTest::newRow("what the scanner has not taken") << false;
    QTest::newRow("what the host's consumer has not taken") << true;
}

void TestCMySerialPort::readPumpHoldsTheLineAtTheLimit()
{
    QFETCH(bool, byConsumer);

    constexpr qint64 Limit = 4096;
    CountingConsumer consumer;
    HeldScanner scanner;
    // The tool goes before the consumer and the scanner, however the test
    // ends.
    const auto end = qScopeGuard([&] {
        scanner.letGo();
        m_tool.reset();
    });
    m_tool->setReceiveLimit(Limit);
    m_tool->setReceiveConsumer(&consumer);
    m_tool->m_frameCallBack.Bind(&scanner, &HeldScanner::onFrame);
    QVERIFY(open());

    // The scanner stops at a first frame; behind it come more than the limit
    // of noise, then a last frame, which waits in the port.
    const QByteArray first = FrameBytes::frame(1);
    const QByteArray noise(64 * 1024, '\x5C');
    const QByteArray last = FrameBytes::frame(2);
    QVERIFY(m_device->write(first));
    QVERIFY(waitUntil([&] { return scanner.frames == 1; }));
    if (byConsumer)
        consumer.untaken = Limit;
    QVERIFY(m_device->write(noise));
    if (!byConsumer)
        QVERIFY(waitUntil([&] { return m_tool->receivedSize() >= Limit; }));
    QVERIFY(m_device->write(last));
    QVERIFY(
        waitUntil([&] { return m_tool->portBacklog() >= last.size() && consumer.toldHeld() == QList<bool> {true}; }));
    // Held: over three more passes of the read pump, nothing more is read.
    const int readBefore = m_log->total("recvData");
    const int asked = consumer.asks;
    QVERIFY(waitUntil([&] { return consumer.asks >= asked + 3; }));
    QCOMPARE(m_log->total("recvData"), readBefore);

    // Let go, every byte arrives and both frames are found.
    consumer.untaken = 0;
    scanner.letGo();
    QTRY_COMPARE_WITH_TIMEOUT(m_log->total("recvData"), first.size() + noise.size() + last.size(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(scanner.frames.load(), 2, 5000);
    QCOMPARE(m_log->shownBytes(), first + noise + last);
    QCOMPARE(consumer.toldHeld(), (QList<bool> {true, false}));
}

void TestCMySerialPort::unboundCallbackStillCounts()
{
    // Unbinding happens before the port is opened, so no frame can be on its way to the sink at
    // that moment.
    m_tool->m_frameCallBack.Clear();
    QVERIFY(open());
    QVERIFY(m_device->write(FrameBytes::frame(1) + FrameBytes::frame(2)));
    QTRY_COMPARE_WITH_TIMEOUT(m_log->ints("recvNum"), QList<int>({1, 2}), 5000);
    QCOMPARE(sink().count(), 0);
}

void TestCMySerialPort::closeWhileHeaderMatchedKeepsTheScanState()
{
    QVERIFY(open());
    // Writes a header with no body. The wait ends when the scanner has taken all four bytes, which
    // is the state that has to survive the close.
    QVERIFY(parkBytes(QByteArray()));
    m_tool->closePort();
    QVERIFY(open());

    // After the reopen the first 20 bytes complete the frame begun before.
    QVERIFY(m_device->write(FrameBytes::body(0x66)));
    QTRY_COMPARE_WITH_TIMEOUT(sink().data0s(), QList<int> {0x66}, 5000);
}

void TestCMySerialPort::sendFrame_data()
{
    QTest::addColumn<int>("data0");
    QTest::addColumn<int>("word1");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("data byte only") << 0x01 << 0x0000 << QByteArray::fromHex("ca01001414eb0101") + QByteArray(16, '\0');
    // Byte 6 is the sum of the bytes behind it: 0x01 + 0x12 + 0x34 = 0x47. In the row above only
    // the data byte counts, so it is 0x01. The word itself goes out high byte first.
    QTest::newRow("first word 0x1234") << 0x01 << 0x1234
                                       << QByteArray::fromHex("ca01001414eb47011234") + QByteArray(14, '\0');
}

void TestCMySerialPort::sendFrame()
{
    QFETCH(int, data0);
    QFETCH(int, word1);
    QFETCH(QByteArray, expected);

    QVERIFY(open());
    SComFrame frame;
    std::memset(&frame, 0x5A, sizeof frame); // bytes 0 to 6 are the tool's to fill
    frame.m_data0 = static_cast<quint8>(data0);
    for (quint16 &word : frame.m_words)
        word = 0;
    frame.m_words[0] = static_cast<quint16>(word1);
    const QByteArray before = frameBytes(frame);

    QVERIFY(m_tool->sendFrame(&frame));
    QCOMPARE(m_device->readExactly(24, 5000), expected);
    // The tool fills in and swaps a copy. The host's frame keeps its 0x5A bytes and its word
    // order, and can be sent again as it is.
    QCOMPARE(frameBytes(frame), before);
    QCOMPARE(m_log->ints("sendNum"), QList<int> {1});
    QCOMPARE(m_log->values("CallBackPullData").value(0).toByteArray(), expected);
}

void TestCMySerialPort::sendFrameWhileClosedSendsNothing()
{
    SComFrame frame {};
    QVERIFY(!m_tool->sendFrame(&frame));
    // While the port is closed a null frame is refused like any other, without being read.
    QVERIFY(!m_tool->sendFrame(nullptr));
    QVERIFY(m_log->events().isEmpty());

    // Nothing was queued for later either.
    QVERIFY(open());
    QVERIFY(m_tool->sendByteArray("x"));
    // Asks for one byte more than is due, so the read waits out its half second. Anything left
    // over from the refused frames would show up beside the "x".
    QCOMPARE(m_device->readExactly(2, 500), QByteArray("x"));
}

void TestCMySerialPort::swapFrameAndWord()
{
    SComFrame frame;
    // Each byte holds its position plus one, so a swapped pair can be told by its values: bytes 8
    // and 9 hold 09 0a before and 0a 09 after.
    for (int i = 0; i < 24; ++i)
        reinterpret_cast<quint8 *>(&frame)[i] = static_cast<quint8>(i + 1);
    const QByteArray original = frameBytes(frame);

    QVERIFY(m_tool->swapFrame(&frame));
    const QByteArray swapped = frameBytes(frame);
    QCOMPARE(swapped.mid(0, 4), QByteArray::fromHex("02010403"));
    // Bytes 4 to 7 are fields of a single byte each and have no order to swap.
    QCOMPARE(swapped.mid(4, 4), original.mid(4, 4));
    QCOMPARE(swapped.mid(8, 2), QByteArray::fromHex("0a09"));
    // The swap is its own inverse, so one function serves both directions, sending and receiving.
    QVERIFY(m_tool->swapFrame(&frame));
    QCOMPARE(frameBytes(frame), original);

    quint16 word = 0x1234;
    QVERIFY(m_tool->swapWord(&word));
    QCOMPARE(word, quint16(0x3412));
}

void TestCMySerialPort::virtualCallsReachExactlyTheirOperations_data()
{
    QTest::addColumn<ToolOperation>("operation");
    QTest::addColumn<bool>("onScanner"); // the calls come on the scanner's thread, not the host's
    QTest::addColumn<QStringList>("expected");

    // The offsets of the words in a frame of 24 bytes: two at the front, then the eight of m_words
    // from 8 to 22. Offsets 4 and 6 are absent because single bytes lie there.
    const QStringList swapWords = {
        QStringLiteral("swapWord@0"),  QStringLiteral("swapWord@2"),  QStringLiteral("swapWord@8"),
        QStringLiteral("swapWord@10"), QStringLiteral("swapWord@12"), QStringLiteral("swapWord@14"),
        QStringLiteral("swapWord@16"), QStringLiteral("swapWord@18"), QStringLiteral("swapWord@20"),
        QStringLiteral("swapWord@22"),
    };
    // For operations whose calls come on the host's thread. The scanner's row is added separately
    // below, with the flag set.
    const auto row = [](const char *name, const ToolOperation &operation, const QStringList &expected) {
        QTest::newRow(name) << operation << false << expected;
    };

    // Closing goes through the virtual clearAll, so a derived tool that overrides clearAll is
    // called on a close as well.
    row("closePort", [](IKestrix &tool, CPtyDevice &) { tool.closePort(); }, {"closePort", "clearAll"});
    row("openPort",
        [](IKestrix &tool, CPtyDevice &device) { QVERIFY(tool.openPort(device.portName(), QStringLiteral("115200"))); },
        {"openPort"});
    row("isOpened", [](IKestrix &tool, CPtyDevice &) { tool.isOpened(); }, {"isOpened"});
    row("receivedSize", [](IKestrix &tool, CPtyDevice &) { tool.receivedSize(); }, {"receivedSize"});
    row("receivedData", [](IKestrix &tool, CPtyDevice &) { tool.receivedData(); }, {"receivedData"});
    row("takeByte",
        [](IKestrix &tool, CPtyDevice &) {
            char byte = 0;
            tool.takeByte(&byte, 1);
        },
        {"takeByte"});
    // The buffer is empty here and the result is not looked at; the row is only about which calls
    // are made.
    row("takeBytes",
        [](IKestrix &tool, CPtyDevice &) {
            QByteArray out;
            tool.takeBytes(out, 5);
        },
        {"takeBytes(5)"});
    row("clearAll", [](IKestrix &tool, CPtyDevice &) { tool.clearAll(); }, {"clearAll"});
    row("clearBuffers", [](IKestrix &tool, CPtyDevice &) { tool.clearBuffers(); }, {"clearBuffers"});
    // sendBytes passes its data on through the virtual sendByteArray, so overriding the latter
    // catches both ways to send.
    row("sendBytes", [](IKestrix &tool, CPtyDevice &) { QVERIFY(tool.sendBytes(3, "abc")); },
        {"sendBytes", "sendByteArray"});
    row("sendByteArray", [](IKestrix &tool, CPtyDevice &) { QVERIFY(tool.sendByteArray("abc")); }, {"sendByteArray"});
    row(
        "swapFrame",
        [](IKestrix &tool, CPtyDevice &) {
            SComFrame frame {};
            tool.swapFrame(&frame);
        },
        QStringList {"swapFrame"} + swapWords);
    row("swapWord",
        [](IKestrix &tool, CPtyDevice &) {
            quint16 word = 0x1234;
            tool.swapWord(&word);
        },
        {"swapWord"});
    row(
        "sendFrame",
        [](IKestrix &tool, CPtyDevice &) {
            SComFrame frame {};
            QVERIFY(tool.sendFrame(&frame));
        },
        QStringList {"sendFrame", "swapFrame"} + swapWords + QStringList {"sendByteArray"});

    // Four takes of one header byte each, the take of the body, the swap.
    QStringList scan;
    // Each header byte is a take of its own with at least one size poll after it. The runs of
    // polls are merged before comparing, so one entry stands for however many there were.
    for (int i = 0; i < 4; ++i)
        scan << QStringLiteral("takeBytes(1)") << QStringLiteral("receivedSize");
    scan << QStringLiteral("takeBytes(20)") << QStringLiteral("swapFrame") << swapWords;
    // The lambda is wrapped explicitly because the table checks for the exact column type and does
    // not convert a lambda by itself.
    QTest::newRow("scanner, one frame") << ToolOperation([](IKestrix &, CPtyDevice &device) {
        QVERIFY(device.write(FrameBytes::frame(0x42)));
    }) << true << scan;
}

void TestCMySerialPort::virtualCallsReachExactlyTheirOperations()
{
    QFETCH(ToolOperation, operation);
    QFETCH(bool, onScanner);
    QFETCH(QStringList, expected);

    // Uses a tool of its own on the fixture's device. The fixture's tool stays closed, so the two
    // do not compete for the port.
    CallRecorder tool;
    FrameSink frames;
    tool.m_frameCallBack.Bind(&frames, &FrameSink::onFrame);
    QVERIFY(tool.openPort(m_device->portName(), QStringLiteral("115200")));
    // Opening is itself a recorded call. Dropping it here leaves only what the operation causes.
    tool.forget();

    operation(tool, *m_device);
    // A QVERIFY that fails inside an operation returns from that lambda only, so the failure has
    // to be looked up here to end the test.
    if (QTest::currentTestFailed())
        return;
    if (onScanner) {
        // The callback comes after the swap, so once the sink has the frame, the calls that belong
        // to it have been recorded.
        QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 5000);
        // Joined into one string, so that a failure prints the sequences and not just the first
        // differing entry.
        QCOMPARE(scannerCallsForOneFrame(tool.workerCalls()).join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
        QCOMPARE(tool.hostCalls(), QStringList());
    } else {
        QCOMPARE(tool.hostCalls().join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
        // Meanwhile the idle scanner only asked for the buffer's size.
        const QStringList workerCalls = tool.workerCalls();
        QVERIFY2(std::all_of(workerCalls.begin(), workerCalls.end(),
                             [](const QString &call) { return call == QLatin1String("receivedSize"); }),
                 qPrintable(workerCalls.join(QLatin1Char(' '))));
    }
}

void TestCMySerialPort::createAndDeleteWithoutOpening()
{
    for (int i = 0; i < 20; ++i) {
        auto tool = std::make_unique<CMySerialPort>();
        const auto workers = tool->findChildren<QMyThread *>();
        QCOMPARE(workers.size(), 3);
        // A QPointer turns null when its object is destroyed, so the workers can be checked after
        // the tool is gone. Plain pointers would dangle.
        QVector<QPointer<QMyThread>> watched(workers.begin(), workers.end());
        tool.reset();
        for (const auto &worker : watched)
            QVERIFY(worker.isNull());
    }
}

void TestCMySerialPort::deleteWhileTheDeviceFloods()
{
    // The callback counts frames; once the tool is gone, nothing may call it.
    QVERIFY(open());
    Flooder flood(*m_device);
    // More than a hundred frames must have arrived, so the reading and scanning sides are known to
    // be busy when the tool is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(sink().count() > 100, 5000);
    // Queues 20 times 512, or 10240 bytes, so that the sending side has work as well at the moment
    // of deletion.
    for (int i = 0; i < 20; ++i)
        QVERIFY(m_tool->sendByteArray(QByteArray(512, 's')));
    const auto workers = m_tool->findChildren<QMyThread *>();
    QVector<QPointer<QMyThread>> watched(workers.begin(), workers.end());

    m_tool.reset();
    // Read while the flood is still running. If a worker had outlived the tool it would go on
    // delivering, and the count compared at the end would be higher.
    const int delivered = sink().count();
    for (const auto &worker : watched)
        QVERIFY(worker.isNull());
    flood.stop();
    QCOMPARE(sink().count(), delivered);
}

void TestCMySerialPort::deviceVanishesMidStreamAndReopens()
{
    QVERIFY(open());
    qint64 sent = 0;
    {
        // The flood refers to m_device, so it has to be gone before the device is replaced further
        // down. The block ends it in time, and the number of frames is copied out first.
        Flooder flood(*m_device, 20000, true);
        QTRY_VERIFY_WITH_TIMEOUT(flood.done(), 30000);
        sent = flood.frames();
    }
    // The port closes by itself; the pumps go idle and sends are refused.
    QTRY_VERIFY_WITH_TIMEOUT(!m_tool->sendByteArray("x"), 5000);
    QVERIFY(m_tool->isOpened()); // the host has not closed it
    // What reached the tool before the loss is scanned to the end; at most a
    // partial frame is left. (Bytes still in the line when its far end closes
    // are discarded by the system, so fewer may arrive than were sent.)
    QTRY_VERIFY_WITH_TIMEOUT(m_tool->receivedSize() < 20, 5000);
    QVERIFY(sink().count() > 0);
    // Frames can be lost with the line but not invented: more than were sent would mean that one
    // was delivered twice or put together wrongly.
    QVERIFY(sink().count() <= sent);

    // The new device is created before the old one is released. The tool is then reopened without
    // closePort, as a host would do that still counts it as open.
    m_device = std::make_unique<CPtyDevice>();
    QVERIFY(open());
    const int before = sink().count();
    // The scanner may hold part of a frame from before the loss: twenty 0xFF
    // bytes break a partial header and, taken as the rest of a frame, fail
    // its checksum.
    QVERIFY(m_device->write(QByteArray(20, '\xff') + FrameBytes::frame(0x77)));
    QTRY_VERIFY_WITH_TIMEOUT(sink().data0s().contains(0x77), 5000);
    QVERIFY(sink().count() > before);
}

// Runs without a GUI, which suits a test that needs no window system. The moc file below is
// included because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCMySerialPort)
#include "tst_cmyserialport.moc"
