#include "cworkerinbox.h"

#include <QMutexLocker>
#include <QThread>

namespace {

constexpr unsigned long FullPauseMs = 1; // between two looks at a full inbox

} // namespace

CWorkerInbox::CWorkerInbox(WhenFull whenFull, int capacity)
    : m_whenFull(whenFull)
    , m_capacity(qMax(2, capacity))
{
}

void CWorkerInbox::takeFrame(SComFrame frame)
{
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::FrameIn);
    event.frame = frame;
    push(std::move(event));
}

void CWorkerInbox::takePacket(SPacketHeader header, const quint8 *payload)
{
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::PacketIn);
    event.packet = header;
    // The payload lives only as long as this call.
    event.bytes = QByteArray(reinterpret_cast<const char *>(payload), header.m_length);
    push(std::move(event));
    m_packetsTaken.fetch_add(1, std::memory_order_release);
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
}

CWorkerInbox::Dropped CWorkerInbox::dropped() const
{
    QMutexLocker locker(&m_mutex);
    return m_dropped;
}

void CWorkerInbox::holdFrames(bool held)
{
    QMutexLocker locker(&m_mutex);
    m_framesHeld = held;
}

void CWorkerInbox::stopWaiting()
{
    QMutexLocker locker(&m_mutex);
    m_waiting = false;
}

void CWorkerInbox::push(SHostEvent event)
{
    QMutexLocker locker(&m_mutex);
    if (m_whenFull == WhenFull::Wait) {
        // Polls, as the library's own workers do: a full inbox is the
        // exception, and the host takes everything every few milliseconds.
        const bool frame = event.kind == SHostEvent::Kind::FrameIn;
        while (m_waiting && (m_events.size() >= m_capacity || (frame && m_framesHeld))) {
            locker.unlock();
            QThread::msleep(FullPauseMs);
            locker.relock();
        }
    } else if (m_events.size() >= m_capacity && !thinFrames()) {
        ++(event.kind == SHostEvent::Kind::FrameIn ? m_dropped.frames : m_dropped.packets);
        return;
    }
    m_events.append(std::move(event));
}

bool CWorkerInbox::thinFrames()
{
    // Keeps the first frame of every pair, and everything that is not a frame.
    int kept = 0;
    bool dropNextFrame = false;
    for (int i = 0; i < m_events.size(); ++i) {
        if (m_events[i].kind == SHostEvent::Kind::FrameIn) {
            const bool drop = dropNextFrame;
            dropNextFrame = !dropNextFrame;
            if (drop)
                continue;
        }
        if (kept != i)
            m_events[kept] = std::move(m_events[i]);
        ++kept;
    }
    const int removed = m_events.size() - kept;
    m_events.resize(kept);
    m_dropped.frames += removed;
    return removed > 0;
}
