// SPDX-License-Identifier: MIT
#include "cworkerinbox.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <iterator>

namespace {

constexpr unsigned long FullPauseMs = 1; // between two looks at a full inbox

} // namespace

CWorkerInbox::CWorkerInbox(WhenFull whenFull, int capacity, qint64 byteCapacity)
    : m_whenFull(whenFull)
    , m_capacity(qMax(2, capacity))
    , m_byteCapacity(qMax<qint64>(1, byteCapacity))
{
}

qint64 CWorkerInbox::lineTimeMs() const
{
    const qint64 read = m_lastReadMs.load(std::memory_order_relaxed);
    return read > 0 ? read : QDateTime::currentMSecsSinceEpoch();
}

void CWorkerInbox::takeFrame(SComFrame frame)
{
    SHostEvent event;
    event.kind = SHostEvent::Kind::FrameIn;
    event.timeMs = lineTimeMs();
    event.frame = frame;
    push(std::move(event));
}

void CWorkerInbox::takePacket(SPacketHeader header, const quint8 *payload)
{
    SHostEvent event;
    event.kind = SHostEvent::Kind::PacketIn;
    event.timeMs = lineTimeMs();
    event.packet = header;
    // The payload lives only as long as this call.
    event.bytes = QByteArray(reinterpret_cast<const char *>(payload), header.m_length);
    push(std::move(event));
    m_packetsTaken.fetch_add(1, std::memory_order_release);
}

void CWorkerInbox::takeBytes(const QByteArray &bytes)
{
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::BytesIn);
    m_lastReadMs.store(event.timeMs, std::memory_order_relaxed);
    event.bytes = bytes;
    push(std::move(event));
}

QVector<SHostEvent> CWorkerInbox::take()
{
    QVector<SHostEvent> events;
    takeInto(events);
    return events;
}

void CWorkerInbox::takeInto(QVector<SHostEvent> &events)
{
    events.clear(); // keeps its room; the events go outside the lock
    QMutexLocker locker(&m_mutex);
    events.swap(m_events);
    m_bytes = 0;
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    std::fill(std::begin(m_kindBytes), std::end(m_kindBytes), 0);
    m_readBytes.store(0, std::memory_order_release);
}

CWorkerInbox::Dropped CWorkerInbox::dropped() const
{
    QMutexLocker locker(&m_mutex);
    return m_dropped;
}

void CWorkerInbox::stopWaiting()
{
    QMutexLocker locker(&m_mutex);
    m_waiting = false;
}

CWorkerInbox::KindIndex CWorkerInbox::indexOf(SHostEvent::Kind kind)
{
    switch (kind) {
    case SHostEvent::Kind::FrameIn:
        return Frames;
    case SHostEvent::Kind::PacketIn:
        return Packets;
    default:
        return Reads;
    }
}

bool CWorkerInbox::isFull(qint64 incomingBytes) const
{
    // An event larger than the whole room still goes into an empty inbox.
    return m_events.size() >= m_capacity || (m_bytes > 0 && m_bytes + incomingBytes > m_byteCapacity);
}

void CWorkerInbox::push(SHostEvent event)
{
    const qint64 bytes = event.bytes.size();
    const KindIndex kind = indexOf(event.kind);
    QMutexLocker locker(&m_mutex);
    if (m_whenFull == WhenFull::Wait) {
        // Polls, as the library's own workers do: a full inbox is the
        // exception, and the host takes everything every few milliseconds.
        // A read goes in at once: the library bounds what of them waits.
        while (kind != Reads && m_waiting && isFull(bytes)) {
            locker.unlock();
            QThread::msleep(FullPauseMs);
            locker.relock();
        }
    } else {
        makeRoom(bytes);
    }
    ++m_counts[kind];
    m_kindBytes[kind] += bytes;
    m_bytes += bytes;
    m_events.append(std::move(event));
    m_readBytes.store(m_kindBytes[Reads], std::memory_order_release);
}

void CWorkerInbox::makeRoom(qint64 incomingBytes)
{
    while (isFull(incomingBytes)) {
        // The kind that fills most of what ran out: events, or bytes.
        const bool byBytes = m_events.size() < m_capacity;
        KindIndex fullest = Frames;
        for (int kind = Frames; kind < KindCount; ++kind) {
            const qint64 fill = byBytes ? m_kindBytes[kind] : m_counts[kind];
            const qint64 best = byBytes ? m_kindBytes[fullest] : m_counts[fullest];
            if (fill > best)
                fullest = static_cast<KindIndex>(kind);
        }
        if (!thin(fullest))
            dropOldest();
    }
}

bool CWorkerInbox::thin(KindIndex kind)
{
    const int count = m_counts[kind];
    if (count < 2)
        return false;
    // Numbered from the oldest of the kind, the newest is count - 1: those
    // of its parity stay, so the newest survives and every second one
    // before it goes.
    const int keptParity = (count - 1) % 2;
    int kept = 0;
    int ofKind = 0;
    for (int i = 0; i < m_events.size(); ++i) {
        if (indexOf(m_events[i].kind) == kind && ofKind++ % 2 != keptParity) {
            countDropped(m_events[i]);
            continue;
        }
        if (kept != i)
            m_events[kept] = std::move(m_events[i]);
        ++kept;
    }
    m_events.resize(kept);
    return true;
}

void CWorkerInbox::dropOldest()
{
    countDropped(m_events.first());
    m_events.removeFirst();
}

void CWorkerInbox::countDropped(const SHostEvent &event)
{
    const KindIndex kind = indexOf(event.kind);
    const qint64 bytes = event.bytes.size();
    --m_counts[kind];
    m_kindBytes[kind] -= bytes;
    m_bytes -= bytes;
    m_readBytes.store(m_kindBytes[Reads], std::memory_order_release);
    switch (kind) {
    case Frames:
        ++m_dropped.frames;
        break;
    case Packets:
        ++m_dropped.packets;
        break;
    default:
        ++m_dropped.reads;
        m_dropped.readBytes += bytes;
        break;
    }
}
