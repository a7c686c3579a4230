#ifndef QMYTHREAD_H
#define QMYTHREAD_H

#include "common/membercallback.h"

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

    // Asks the loop to end before its next call; returns at once.
    void StopThread();

    // Polls up to count times, 1 ms apart, for the signal given through
    // WaitSingleIn. False on a stop request or when the polls run out.
    bool WaitSingle(quint8 count);

protected:
    void run() override;

private slots:
    void WaitSingleIn(bool m_signal);

private:
    QMutex m_mutex;                     // guards the writes of m_stop and m_stopIsStale
    std::atomic<bool> m_runOnce{false};
    std::atomic<bool> m_stop{false};
    MemberCallback<> m_callBack;
    std::atomic<bool> m_signalIn{false};
    int m_interval;
    // True when m_stop holds no request for the coming run: a stop requested
    // while the thread was not running, or one that already ended a run. The
    // loop discards such a stop as it starts; a stop requested after start()
    // is kept, however early it comes.
    bool m_stopIsStale = false;
};

#endif // QMYTHREAD_H
