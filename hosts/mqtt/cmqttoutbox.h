// SPDX-License-Identifier: MIT
#ifndef CMQTTOUTBOX_H
#define CMQTTOUTBOX_H

#include "hostevent.h"
#include "mqttcounts.h"

#include <QVector>

#include <deque>

// The events waiting for the broker, at most capacity() bytes of them (as
// costOf() counts an event: what it holds in memory). An event that finds
// it full is dropped and counted: the host never waits for the broker, and
// what a broker that is away costs is a gap the counts name, not memory
// that grows. The events already waiting go out first once the broker is
// back.
//
// Not locked: its owner guards it (CMqttPublisher, with its mutex).
class CMqttOutbox
{
public:
    explicit CMqttOutbox(qint64 capacityBytes);

    // False when the event was dropped.
    bool push(const SHostEvent &event);
    // The oldest events waiting, oldest first, into `events` (whose old
    // contents are dropped and whose room is used next): at least one, and
    // no more once they hold maxBytes.
    void takeInto(QVector<SHostEvent> &events, qint64 maxBytes);
    // Drops and counts everything waiting: no one will take it.
    void dropAll();

    bool isEmpty() const { return m_events.empty(); }
    qint64 capacity() const { return m_capacity; }
    qint64 bytes() const { return m_bytes; }
    // Given to push() so far, dropped or not, and what was dropped.
    qint64 events() const { return m_accepted + m_dropped.total(); }
    const SMqttTally &dropped() const { return m_dropped; }

    // What an event holds in memory while it waits.
    static qint64 costOf(const SHostEvent &event);

private:
    const qint64 m_capacity;
    std::deque<SHostEvent> m_events;
    qint64 m_bytes = 0; // costOf() of m_events
    qint64 m_accepted = 0;
    SMqttTally m_dropped;
};

#endif // CMQTTOUTBOX_H
