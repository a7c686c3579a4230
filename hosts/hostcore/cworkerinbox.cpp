#include "cworkerinbox.h"

#include <QMutexLocker>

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
    m_taken.wakeAll();
    return events;
}

void CWorkerInbox::stopWaiting()
{
    QMutexLocker locker(&m_mutex);
    m_waiting = false;
    m_taken.wakeAll();
}

void CWorkerInbox::push(SHostEvent event)
{
    QMutexLocker locker(&m_mutex);
    while (m_waiting && m_events.size() >= Capacity)
        m_taken.wait(&m_mutex);
    m_events.append(std::move(event));
}
