// SPDX-License-Identifier: MIT
#ifndef FLOODER_H
#define FLOODER_H

#include "cptydevice.h"
#include "devicewire.h"
#include "framebytes.h"

#include <atomic>
#include <thread>

// Plays a device that writes the same burst of items over and over from a
// thread of its own, as fast as the line takes them, until stopped or until
// it has written maxItems. It counts exactly what reached the line, partial
// items included in bytes(). By default the items are valid frames;
// packetBurst() makes a burst of the largest packets a host receives.
class Flooder
{
public:
    explicit Flooder(CPtyDevice &device, qint64 maxFrames = -1, bool unplugWhenDone = false)
        : Flooder(device, frameBurst(), DeviceWire::FrameSize, maxFrames, unplugWhenDone)
    {
    }

    // burst: whole items of itemSize bytes each.
    Flooder(CPtyDevice &device, const QByteArray &burst, int itemSize, qint64 maxItems = -1,
            bool unplugWhenDone = false)
        : m_device(device)
        , m_burst(burst)
        , m_itemSize(itemSize)
        , m_thread([this, maxItems, unplugWhenDone] {
            qint64 offset = 0; // into the burst, where the last write stopped
            while (!m_stop && (maxItems < 0 || items() < maxItems)) {
                QByteArray next = m_burst.mid(static_cast<int>(offset));
                if (maxItems >= 0)
                    next.truncate(static_cast<int>(qMin<qint64>(next.size(), maxItems * m_itemSize - m_bytes)));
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

    // 64 valid frames.
    static QByteArray frameBurst()
    {
        QByteArray burst;
        for (int i = 0; i < 64; ++i)
            burst += FrameBytes::frame(static_cast<quint8>(i));
        return burst;
    }

    // 16 packets with the largest payload a host receives, clear of the sync
    // byte after their sync pair, so that no frame or packet starts inside
    // one: packetSize() bytes each.
    static QByteArray packetBurst()
    {
        QByteArray burst;
        for (int i = 0; burst.size() < 16 * packetSize(); ++i) {
            QByteArray payload(DeviceWire::MaxPacketPayload, Qt::Uninitialized);
            for (int at = 0; at < payload.size(); ++at)
                payload[at] = static_cast<char>((at * 7 + i) % 0xC0);
            const QByteArray packet = DeviceWire::packet(static_cast<quint16>(0x0100 + i), payload);
            if (DeviceWire::isClearOfSync(packet))
                burst += packet;
        }
        return burst;
    }
    static constexpr int packetSize() { return DeviceWire::MaxPacketPayload + DeviceWire::PacketOverhead; }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Stops, then writes the rest of the item the flood was cut off in, so
    // that the line ends on an item's boundary; false when the line did not
    // take it within timeoutMs.
    bool stopAtItemEnd(int timeoutMs = 5000)
    {
        stop();
        const qint64 cut = m_bytes % m_itemSize;
        if (cut == 0)
            return true;
        const QByteArray rest =
            m_burst.mid(static_cast<int>(m_bytes % m_burst.size()), static_cast<int>(m_itemSize - cut));
        const qint64 written = m_device.writeSome(rest, timeoutMs);
        m_bytes += written;
        return written == rest.size();
    }

    qint64 bytes() const { return m_bytes; }
    qint64 items() const { return m_bytes / m_itemSize; }
    qint64 frames() const { return items(); } // of a burst of frames
    bool done() const { return m_done; }
    bool heldBack() const { return m_heldBack; }

private:
    CPtyDevice &m_device; // the flood's thread only, and stopAtItemEnd() once it ended
    const QByteArray m_burst; // whole items, written over and over
    const int m_itemSize;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_done {false};
    std::atomic<bool> m_heldBack {false};
    std::atomic<qint64> m_bytes {0};
    std::thread m_thread;
};

#endif // FLOODER_H
