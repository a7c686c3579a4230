#include "cmqttoutbox.h"

#include "mqttmessages.h"

CMqttOutbox::CMqttOutbox(int capacity)
    : m_capacity(capacity)
{
}

bool CMqttOutbox::push(const SHostEvent &event)
{
    if (m_events.size() >= m_capacity) {
        m_dropped += MqttMessages::tallyOf(event.kind);
        return false;
    }
    m_events.append(event);
    ++m_accepted;
    return true;
}

void CMqttOutbox::takeInto(QVector<SHostEvent> &events)
{
    events.clear();
    events.swap(m_events);
}

void CMqttOutbox::dropAll()
{
    for (const SHostEvent &event : qAsConst(m_events))
        m_dropped += MqttMessages::tallyOf(event.kind);
    m_accepted -= m_events.size();
    m_events.clear();
}
