// SPDX-License-Identifier: MIT
#ifndef FRAMESINK_H
#define FRAMESINK_H

#include <kestrix/scomframe.h>

#include <QList>
#include <QMutex>
#include <QThread>
#include <QVector>

// The host's side of the frame callback: keeps every frame and the thread it
// came on. The callback runs on the tool's scanner thread while the test
// reads, so every access takes the lock and readers get copies of their own.
class FrameSink
{
public:
    void onFrame(SComFrame frame)
    {
        QMutexLocker locker(&m_mutex);
        m_frames.append(frame);
        m_threads.append(QThread::currentThread());
    }

    QVector<SComFrame> frames() const
    {
        QMutexLocker locker(&m_mutex);
        QVector<SComFrame> copy = m_frames;
        copy.detach();
        return copy;
    }

    QVector<QThread *> threads() const
    {
        QMutexLocker locker(&m_mutex);
        QVector<QThread *> copy = m_threads;
        copy.detach();
        return copy;
    }

    QList<int> data0s() const
    {
        QList<int> values;
        for (const SComFrame &frame : frames())
            values.append(frame.m_data0);
        return values;
    }

    int count() const
    {
        QMutexLocker locker(&m_mutex);
        return m_frames.size();
    }

private:
    mutable QMutex m_mutex;
    QVector<SComFrame> m_frames;
    QVector<QThread *> m_threads;
};

#endif // FRAMESINK_H
