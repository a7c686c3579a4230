// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QThread>

// Waits for a condition that no event reports (a thread on its way out, a
// count kept by another thread, bytes arriving on a descriptor the caller
// reads in the condition): true once the condition holds, false once
// timeoutMs have passed without it; it asks every pollMs. The one wait of
// the tests and benchmarks outside an event loop (in one,
// QTRY_VERIFY_WITH_TIMEOUT waits while the loop runs).
template <class Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000, int pollMs = 1)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(static_cast<unsigned long>(pollMs));
    }
    return true;
}
