#ifndef FLOODER_H
#define FLOODER_H

#include "cptydevice.h"
#include "framebytes.h"

#include <atomic>
#include <thread>

// Plays a device that writes valid frames from a thread of its own as fast as
// the line takes them, until stopped or until it has written maxFrames. It
// counts exactly what reached the line, partial frames included in bytes().
class Flooder
{
public:
    explicit Flooder(CPtyDevice &device, qint64 maxFrames = -1, bool unplugWhenDone = false)
        : m_device(device)
        , m_burst(burstOfFrames())
        , m_thread([this, maxFrames, unplugWhenDone] {
            qint64 offset = 0; // into the burst, where the last write stopped
            while (!m_stop && (maxFrames < 0 || frames() < maxFrames)) {
                QByteArray next = m_burst.mid(static_cast<int>(offset));
                if (maxFrames >= 0)
                    next.truncate(static_cast<int>(qMin<qint64>(next.size(), maxFrames * 24 - m_bytes)));
                const qint64 written = m_device.writeSome(next, 100);
                m_bytes += written;
                // The line took nothing for 100 ms: the host is not reading.
                m_heldBack = written == 0 && !next.isEmpty();
                offset = (offset + written) % m_burst.size();
            }
            if (unplugWhenDone)
                m_device.unplug();
            m_done = true;
        })
    {
    }

    ~Flooder() { stop(); }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Stops, then writes the rest of the frame the flood was cut off in, so
    // that the line ends on a frame's boundary; false when the line did not
    // take it within timeoutMs.
    bool stopAtFrameEnd(int timeoutMs = 5000)
    {
        stop();
        const qint64 cut = m_bytes % 24;
        if (cut == 0)
            return true;
        const QByteArray rest = m_burst.mid(static_cast<int>(m_bytes % m_burst.size()), static_cast<int>(24 - cut));
        const qint64 written = m_device.writeSome(rest, timeoutMs);
        m_bytes += written;
        return written == rest.size();
    }

    qint64 bytes() const { return m_bytes; }
    qint64 frames() const { return m_bytes / 24; }
    bool done() const { return m_done; }
    bool heldBack() const { return m_heldBack; }

private:
    static QByteArray burstOfFrames()
    {
        QByteArray burst;
        for (int i = 0; i < 64; ++i)
            burst += FrameBytes::frame(static_cast<quint8>(i));
        return burst;
    }

    CPtyDevice &m_device; // the flood's thread only, and stopAtFrameEnd() once it ended
    const QByteArray m_burst; // 64 frames, written over and over
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_done {false};
    std::atomic<bool> m_heldBack {false};
    std::atomic<qint64> m_bytes {0};
    std::thread m_thread;
};

#endif // FLOODER_H
