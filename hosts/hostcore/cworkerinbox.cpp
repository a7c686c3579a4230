#include "cworkerinbox.h"

#include <QMutexLocker>
#include <QThread>

namespace {

constexpr unsigned long FullPauseMs = 1;   // between two looks at a full inbox

} // namespace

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
}

QVector<SHostEvent> CWorkerInbox::take()
{
    QVector<SHostEvent> events;
    QMutexLocker locker(&m_mutex);
    events.swap(m_events);
    return events;
}

void CWorkerInbox::stopWaiting()
{
    QMutexLocker locker(&m_mutex);
    m_waiting = false;
}

void CWorkerInbox::push(SHostEvent event)
{
    QMutexLocker locker(&m_mutex);
    // Polls, as the library's own workers do: a full inbox is the exception,
    // and the host takes everything every few milliseconds.
    while (m_waiting && m_events.size() >= Capacity) {
        locker.unlock();
        QThread::msleep(FullPauseMs);
        locker.relock();
    }
    m_events.append(std::move(event));
}
