// SPDX-License-Identifier: MIT
#include "common/qmythread.h"
#include "common/threadannotations.h"

#include <kestrix/membercallback.h>
#include <kestrix/scomframe.h>

#include "waituntil.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QtTest>

#include <atomic>

namespace {

// The owner side of a worker: counts the calls it receives.
class Counter : public QObject
{
public:
    // Atomic because the worker thread increments it in iterate() while the test thread polls it,
    // and resets it between runs.
    std::atomic<int> calls {0};
    // A plain pointer that the worker reads, so it has to be set before start(); null means
    // iterate() only counts.
    QMyThread *stopFromInside = nullptr;

    void iterate()
    {
        // Counted before the stop is requested, so the call that ends the run is included in the
        // total.
        ++calls;
        if (stopFromInside)
            stopFromInside->StopThread();
    }
};

// Target for the callback tests. They invoke the callback directly on the test thread, so plain
// fields suffice here where Counter needs an atomic.
struct Receiver
{
    int calls = 0;
    const Receiver *calledOn = nullptr;
    SComFrame received {};
    quint16 code = 0;
    // Holds the caller's pointer without copying the bytes, so it is valid only as long as the
    // caller's buffer.
    const quint8 *payload = nullptr;

    void first()
    {
        ++calls;
        calledOn = this;
    }
    int returnsSomething()
    {
        ++calls;
        return 42;
    }
    int constMember() const { return 0; }
    void takeFrame(SComFrame frame)
    {
        received = frame;
        frame.m_data0 = 0xEE; // a copy: the caller's frame must not see this
    }
    void takePayload(quint16 c, const quint8 *p)
    {
        code = c;
        payload = p;
    }
};

// Waits at most five seconds and returns false on a timeout, so a worker that never stops fails
// the test instead of hanging it.
bool waitFinished(QMyThread &thread)
{
    const bool ended = thread.wait(5000);
    // The end of run() as the owners see it: QThread::wait hands it over
    // where ThreadSanitizer cannot see.
    ThreadAnnotations::consume(&thread);
    return ended;
}

} // namespace

class TestQMyThread : public QObject
{
    Q_OBJECT

private slots:
    void loopWithoutCallbackRunsUntilStopped();
    void runOnceWithoutCallbackEndsAtOnce();
    void runOnceCallsExactlyOnce();
    void stopBeforeStartIsDiscarded();
    void stopRightAfterStartIsKept();
    void stopDuringCallEndsAfterThePause();
    void finishedWorkerRunsAgain();
    void lateStopDoesNotReachTheNextRun();
    void waitSingle();
    void waitSingleWithoutSignalPollsCountTimes();
    void metaObjectHasOnlyTheSlot();

    void callbackCallsTheBoundMember();
    void callbackPassesFramesByValue();
    void callbackPayloadForm();
    void clearedCallbackIsEmpty();
};

void TestQMyThread::loopWithoutCallbackRunsUntilStopped()
{
    QMyThread thread(nullptr, 1);
    thread.start(QThread::InheritPriority);
    // QThread marks itself running inside start(), so this holds even if the new thread has not
    // yet been scheduled.
    QVERIFY(thread.isRunning());
    thread.StopThread();
    QVERIFY(waitFinished(thread));
}

void TestQMyThread::runOnceWithoutCallbackEndsAtOnce()
{
    QMyThread thread(nullptr, 10);
    thread.SetRunOnce(true);
    thread.start(QThread::InheritPriority);
    QVERIFY(waitFinished(thread));
}

void TestQMyThread::runOnceCallsExactlyOnce()
{
    Counter owner;
    QMyThread thread(&owner, 10);
    thread.SetRunOnce(true);
    thread.SetCallBack(&owner, &Counter::iterate);
    thread.start(QThread::InheritPriority);
    QVERIFY(waitFinished(thread));
    // The worker has ended by now, so the count is final: 0 would mean the callback was skipped, 2
    // or more that the loop went round again.
    QCOMPARE(owner.calls.load(), 1);
}

void TestQMyThread::stopBeforeStartIsDiscarded()
{
    Counter owner;
    QMyThread thread(&owner, 1);
    thread.SetCallBack(&owner, &Counter::iterate);
    // Comes after SetCallBack, which clears the stop flag itself. In the other order the flag
    // would already be gone and start() would have nothing to discard.
    thread.StopThread();
    thread.start(QThread::InheritPriority);
    // Three calls rather than one, so that a run which stops after its first pass does not count
    // as still looping.
    QTRY_VERIFY_WITH_TIMEOUT(owner.calls >= 3, 5000);
    QVERIFY(thread.isRunning());
    thread.StopThread();
    QVERIFY(waitFinished(thread));
}

void TestQMyThread::stopRightAfterStartIsKept()
{
    // The loop's reset at start must not swallow a stop that follows start()
    // immediately, however the two threads interleave.
    Counter owner;
    QMyThread thread(&owner, 1);
    thread.SetCallBack(&owner, &Counter::iterate);
    // One thread object is restarted 200 times to vary the interleaving. Each round has to see the
    // thread finished first, because start() does nothing on a thread that is still running.
    for (int round = 0; round < 200; ++round) {
        thread.start(QThread::InheritPriority);
        thread.StopThread();
        QVERIFY2(waitFinished(thread), qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

void TestQMyThread::stopDuringCallEndsAfterThePause()
{
    Counter owner;
    QMyThread thread(&owner, 20);
    // Makes the first iterate() request the stop from the worker thread itself, while the loop is
    // inside the callback.
    owner.stopFromInside = &thread;
    thread.SetCallBack(&owner, &Counter::iterate);
    thread.start(QThread::InheritPriority);
    QVERIFY(waitFinished(thread));
    QCOMPARE(owner.calls.load(), 1);
}

void TestQMyThread::finishedWorkerRunsAgain()
{
    Counter owner;
    QMyThread thread(&owner, 1);
    thread.SetCallBack(&owner, &Counter::iterate);
    thread.start(QThread::InheritPriority);
    QTRY_VERIFY_WITH_TIMEOUT(owner.calls > 0, 5000);
    thread.StopThread();
    QVERIFY(waitFinished(thread));

    // Reset while no worker is running, so the three calls awaited below can only come from the
    // second run.
    owner.calls = 0;
    thread.start(QThread::InheritPriority);
    QTRY_VERIFY_WITH_TIMEOUT(owner.calls >= 3, 5000);
    thread.StopThread();
    QVERIFY(waitFinished(thread));
}

void TestQMyThread::lateStopDoesNotReachTheNextRun()
{
    // A stop asked for again and again until the thread has ended also comes
    // after the loop is over but before isRunning() turns false. It belongs
    // to the run that ended: every start after it must call again.
    Counter owner;
    QMyThread thread(&owner, 1);
    thread.SetCallBack(&owner, &Counter::iterate);
    const int rounds = 1000;
    int emptyRuns = 0;
    for (int round = 0; round < rounds; ++round) {
        owner.calls = 0;
        thread.start(QThread::InheritPriority);
        // A run that made no call ends by itself, at once.
        QVERIFY(waitUntil([&] { return owner.calls > 0 || thread.isFinished(); }));
        // Zero here means the wait ended through isFinished() alone: the run was over without a
        // single call, as if a stop from the previous round had reached it.
        if (owner.calls == 0)
            ++emptyRuns;
        // The stop is requested before isRunning() is tested, so each round sends at least one,
        // and the last may land after the loop has already ended.
        QVERIFY(waitUntil([&] {
            thread.StopThread();
            return !thread.isRunning();
        }));
        QVERIFY(waitFinished(thread));
    }
    QVERIFY2(emptyRuns == 0, qPrintable(QStringLiteral("%1 of %2 runs made no call").arg(emptyRuns).arg(rounds)));
}

void TestQMyThread::waitSingle()
{
    QMyThread thread(nullptr, 10);
    // The slot is private, so it is invoked by name through the meta-object. A direct connection
    // runs it at once on the test thread, which matters as this worker is never started. A QVERIFY
    // that fails in here records the failure but returns only from the lambda.
    const auto give = [&thread](bool value) {
        QVERIFY(QMetaObject::invokeMethod(&thread, "WaitSingleIn", Qt::DirectConnection, Q_ARG(bool, value)));
    };

    QVERIFY(!thread.WaitSingle(0));

    give(true);
    QVERIFY(!thread.WaitSingle(0)); // no poll at all: the signal stays
    QVERIFY(thread.WaitSingle(5));
    QVERIFY(!thread.WaitSingle(5)); // consumed by the success

    give(true);
    give(false); // withdrawn
    // Withdrawing leaves nothing pending, so all five polls fail just as if no signal had been
    // given.
    QVERIFY(!thread.WaitSingle(5));

    give(true);
    thread.StopThread();
    QVERIFY(!thread.WaitSingle(5)); // the stop request wins
    Counter owner;
    thread.SetCallBack(&owner, &Counter::iterate); // clears the stop flag
    QVERIFY(thread.WaitSingle(5)); // the signal was left pending
}

void TestQMyThread::waitSingleWithoutSignalPollsCountTimes()
{
    QMyThread thread(nullptr, 10);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!thread.WaitSingle(20));
    QVERIFY(timer.elapsed() >= 20); // twenty sleeps of 1 ms at least
}

void TestQMyThread::metaObjectHasOnlyTheSlot()
{
    const QMetaObject &meta = QMyThread::staticMetaObject;
    // methodCount() includes the inherited methods and methodOffset() is the index of the first
    // one declared here, so the difference counts this class's own. A new signal, slot or
    // invokable would make it 2.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 1);
    const QMetaMethod slot = meta.method(meta.methodOffset());
    QCOMPARE(slot.methodSignature(), QByteArray("WaitSingleIn(bool)"));
    QCOMPARE(slot.methodType(), QMetaMethod::Slot);
    QCOMPARE(slot.access(), QMetaMethod::Private);
    QCOMPARE(meta.propertyCount() - meta.propertyOffset(), 0);
}

void TestQMyThread::callbackCallsTheBoundMember()
{
    Receiver a;
    Receiver b;
    MemberCallback<> callback;
    QVERIFY(callback.IsEmpty());
    QVERIFY(!callback);

    callback.Bind(&b, &Receiver::first);
    QVERIFY(!callback.IsEmpty());
    QVERIFY(static_cast<bool>(callback));
    callback();
    QCOMPARE(b.calls, 1);
    // Checks the object as well as the count: a call through a wrong this pointer could still have
    // incremented something.
    QCOMPARE(b.calledOn, &b);
    QCOMPARE(a.calls, 0);

    callback.Bind(&a, &Receiver::returnsSomething); // replaces the binding; result dropped
    callback();
    QCOMPARE(a.calls, 1);
    QCOMPARE(b.calls, 1);

    // The copy carries its own binding to the same object and member, so calling it takes a.calls
    // from 1 to 2.
    MemberCallback<> copy = callback;
    copy();
    QCOMPARE(a.calls, 2);

    // Shows that Bind also accepts a const member function. It leaves no trace in the receiver, so
    // compiling and returning is the whole check.
    MemberCallback<> constForm;
    constForm.Bind(&a, &Receiver::constMember);
    constForm();
}

void TestQMyThread::callbackPassesFramesByValue()
{
    Receiver receiver;
    MemberCallback<SComFrame> callback;
    callback.Bind(&receiver, &Receiver::takeFrame);

    SComFrame frame {};
    frame.m_data0 = 0x11;
    // Index 7 is the last of the frame's eight words, so a copy cut short would show up here.
    frame.m_words[7] = 0xBEEF;
    callback(frame);
    QCOMPARE(receiver.received.m_data0, quint8(0x11));
    QCOMPARE(receiver.received.m_words[7], quint16(0xBEEF));
    // takeFrame overwrote its parameter with 0xEE after storing it; 0x11 here proves that the
    // write hit a copy.
    QCOMPARE(frame.m_data0, quint8(0x11));
}

void TestQMyThread::callbackPayloadForm()
{
    Receiver receiver;
    MemberCallback<quint16, const quint8 *> callback;
    callback.Bind(&receiver, &Receiver::takePayload);
    const quint8 bytes[2] = {0xAA, 0x55};
    callback(0x0010, bytes);
    QCOMPARE(receiver.code, quint16(0x0010));
    // Compares addresses, not contents: the callback has to hand on the very pointer it was given.
    QCOMPARE(receiver.payload, bytes);
}

void TestQMyThread::clearedCallbackIsEmpty()
{
    Receiver receiver;
    MemberCallback<> callback;
    callback.Bind(&receiver, &Receiver::first);
    callback.Clear();
    QVERIFY(callback.IsEmpty());
    QVERIFY(!callback);
    // Neither binding nor clearing may invoke the member, so the count stays at 0.
    QCOMPARE(receiver.calls, 0);
}

// Runs the tests under a QCoreApplication, so no display is needed, while the QTRY macros can
// still process events.
QTEST_GUILESS_MAIN(TestQMyThread)
#include "tst_qmythread.moc"
