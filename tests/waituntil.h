#pragma once

#include <QElapsedTimer>
#include <QThread>

// For conditions that no event reports (a thread on its way out, a count
// kept by another thread): polls every millisecond, for at most 5 s.
template <class Condition>
bool waitUntil(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return false;
        QThread::msleep(1);
    }
    return true;
}
