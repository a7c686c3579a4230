// SPDX-License-Identifier: MIT
#ifndef QMYTHREAD_H
#define QMYTHREAD_H

#include <kestrix/membercallback.h>

#include <QMutex>
#include <QThread>

#include <atomic>

// A polling worker: calls one member function of its owner, sleeps its
// interval, and does it again until the owner stops it. In run-once mode it
// calls the function once and ends; the function then decides itself when to
// return.
//
// Threads: the owner's thread constructs the worker, binds the callback, sets
// the mode, starts, stops (StopThread, then wait) and destroys it. The
// worker's own thread runs run() and the callback. The destructor neither
// stops nor waits: the owner does both before the worker is destroyed.
class QMyThread : public QThread
{
    Q_OBJECT

public:
    QMyThread(QObject *parent, int interval);
    ~QMyThread() override;

    template <class Owner, class Result>
    bool SetCallBack(Owner *owner, Result (Owner::*memberFunction)())
    {
        m_callBack.Bind(owner, memberFunction);
        m_stop = false;
        return true;
    }

    void SetRunOnce(bool runOnce);

    // Asks the loop to end before its next call, and WaitSingle to give up;
    // returns at once. A request before start() is discarded.
    void StopThread();

    // Polls up to count times, 1 ms apart, for the signal given through
    // WaitSingleIn. False on a stop request or when the polls run out.
    bool WaitSingle(quint8 count);

protected:
    void run() override;

private slots:
    void WaitSingleIn(bool m_signal);

private:
    QMutex m_mutex; // guards the writes of m_stop
    std::atomic<bool> m_runOnce {false};
    std::atomic<bool> m_stop {false}; // the request as WaitSingle sees it; the loop ends on requestInterruption
    MemberCallback<> m_callBack;
    std::atomic<bool> m_signalIn {false};
    int m_interval;
};

#endif // QMYTHREAD_H
