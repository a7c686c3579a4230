// SPDX-License-Identifier: MIT
#include "common/qmythread.h"

#include "common/threadannotations.h"

#include <QMutexLocker>

QMyThread::QMyThread(QObject *parent, int interval)
    : QThread(parent)
    , m_interval(interval)
{
}

QMyThread::~QMyThread() = default;

void QMyThread::SetRunOnce(bool runOnce)
{
    m_runOnce = runOnce;
}

void QMyThread::StopThread()
{
    {
        QMutexLocker locker(&m_mutex);
        m_stop = true;
    }
    // What ends the loop. QThread keeps the request only while the thread
    // runs (from start() on, so the loop cannot miss it however early it
    // comes) and start() clears it: a request made before start(), or one
    // that comes after the loop has ended, never reaches the next run.
    requestInterruption();
}

bool QMyThread::WaitSingle(quint8 count)
{
    for (unsigned poll = 0; poll < count; ++poll) {
        if (m_stop)
            return false;
        if (m_signalIn) {
            m_signalIn = false;
            return true;
        }
        QThread::msleep(1);
    }
    return false;
}

void QMyThread::WaitSingleIn(bool m_signal)
{
    m_signalIn = m_signal;
}

void QMyThread::run()
{
    if (m_runOnce) {
        if (m_callBack)
            m_callBack();
        ThreadAnnotations::publish(this);
        return;
    }

    // A stop flag left from before this run would end WaitSingle at once.
    // A request made after start() still ends the loop: it is kept as the
    // interruption request.
    {
        QMutexLocker locker(&m_mutex);
        m_stop = false;
    }

    while (!isInterruptionRequested()) {
        if (m_callBack)
            m_callBack();
        QThread::msleep(static_cast<unsigned long>(m_interval));
    }
    ThreadAnnotations::publish(this);
}
