// SPDX-License-Identifier: MIT
#ifndef TESTS_PACEDREADER_H
#define TESTS_PACEDREADER_H

// The reading side of a device on a pseudo-terminal, played on a thread of its
// own at a set pace: a device that takes bytes more slowly than the line's
// baud rate says it could, as a slow microcontroller or a loaded USB device
// does. It keeps every byte it read.
#include "cptydevice.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

    // True once the total has not changed for quietMs.
    void waitForQuiet(int quietMs) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (qint64 seen = m_total - 1; seen != m_total;) {
            seen = m_total;
            m_changed.wait_for(lock, std::chrono::milliseconds(quietMs), [&] { return m_total != seen; });
        }
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    qint64 m_total = 0; // guarded by m_mutex
};

class PacedReader
{
public:
    // bytesPerSecond 0: as fast as the line delivers.
    PacedReader(CPtyDevice &device, qint64 bytesPerSecond)
        : m_device(device)
        , m_bytesPerSecond(bytesPerSecond)
        , m_thread([this] { run(); })
    {
    }

    ~PacedReader()
    {
        m_stop = true;
        m_thread.join();
    }

    PacedReader(const PacedReader &) = delete;
    PacedReader &operator=(const PacedReader &) = delete;

    const Tally &received() const { return m_received; }

    QByteArray bytes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        // Pieces of a fiftieth of a second's worth: the pace holds over any
        // stretch longer than that.
        const int piece = m_bytesPerSecond > 0 ? static_cast<int>(qMax<qint64>(1, m_bytesPerSecond / 50)) : 65536;
        Clock::time_point next = Clock::now();
        while (!m_stop) {
            const QByteArray bytes = m_bytesPerSecond > 0 ? m_device.readExactly(piece, 20) : m_device.read(20);
            if (bytes.isEmpty())
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bytes += bytes;
            }
            m_received.add(bytes.size());
            if (m_bytesPerSecond > 0) {
                // A reader that waited for the line does not make up for it
                // in a burst.
                next =
                    qMax(next, Clock::now()) + std::chrono::microseconds(bytes.size() * 1000000LL / m_bytesPerSecond);
                std::this_thread::sleep_until(next);
            }
        }
    }

    CPtyDevice &m_device; // read on m_thread only
    const qint64 m_bytesPerSecond;
    std::atomic<bool> m_stop {false};
    mutable std::mutex m_mutex;
    QByteArray m_bytes; // guarded by m_mutex
    Tally m_received;
    std::thread m_thread; // last: starts once the rest is in place
};

#endif // TESTS_PACEDREADER_H
