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
    // start() marks the thread running before the new thread exists, so a
    // request that sees it running can never be undone by the loop's reset.
    const bool running = isRunning();
    QMutexLocker locker(&m_mutex);
    m_stop = true;
    m_stopIsStale = !running;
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

    {
        QMutexLocker locker(&m_mutex);
        if (m_stopIsStale)
            m_stop = false;
        m_stopIsStale = false;
    }

    while (!m_stop) {
        if (m_callBack)
            m_callBack();
        QThread::msleep(static_cast<unsigned long>(m_interval));
    }

    // This stop has done its work; a later start() runs the loop again.
    {
        QMutexLocker locker(&m_mutex);
        m_stopIsStale = true;
    }
    ThreadAnnotations::publish(this);
}
