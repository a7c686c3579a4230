// SPDX-License-Identifier: MIT
#include "cmqttoutbox.h"

#include "mqttmessages.h"

// Charges each event its costOf() bytes in push() and gives them back in takeInto() and dropAll(),
// so that m_bytes stays the sum over m_events, while refused or discarded events move to a tally
// by kind.
CMqttOutbox::CMqttOutbox(qint64 capacityBytes)
    : m_capacity(capacityBytes)
{
}

qint64 CMqttOutbox::costOf(const SHostEvent &event)
{
    // The bytes may be shared with the view that showed them, but while
    // the event waits here they are held for it.
    return static_cast<qint64>(sizeof(SHostEvent)) + event.bytes.size()
           + static_cast<qint64>(sizeof(QChar)) * (event.text.size() + event.port.size());
}

bool CMqttOutbox::push(const SHostEvent &event)
{
    const qint64 cost = costOf(event);
    if (m_bytes + cost > m_capacity) {
        m_dropped += MqttMessages::tallyOf(event.kind);
        return false;
    }
    m_events.push_back(event);
    m_bytes += cost;
    ++m_accepted;
    return true;
}

void CMqttOutbox::takeInto(QVector<SHostEvent> &events, qint64 maxBytes)
{
    events.clear();
    qint64 taken = 0;
    // The limit is looked at before each event, so the last one may overshoot it: with maxBytes
    // 100 and events of 60 bytes, two are taken, 120 bytes.
    while (!m_events.empty() && (events.isEmpty() || taken < maxBytes)) {
        const qint64 cost = costOf(m_events.front());
        events.append(std::move(m_events.front()));
        m_events.pop_front();
        taken += cost;
    }
    m_bytes -= taken;
}

void CMqttOutbox::dropAll()
{
    for (const SHostEvent &event : m_events)
        m_dropped += MqttMessages::tallyOf(event.kind);
    // Taken out of m_accepted as they enter m_dropped, or events() would count them twice.
    m_accepted -= static_cast<qint64>(m_events.size());
    m_events.clear();
    m_bytes = 0;
}
