#ifndef CMQTTOUTBOX_H
#define CMQTTOUTBOX_H

#include "hostevent.h"
#include "mqttcounts.h"

#include <QVector>

// The events waiting for the broker, at most capacity() of them. An event
// that finds it full is dropped and counted: the host never waits for the
// broker, and what a broker that is away costs is a gap the counts name, not
// memory that grows. The events already waiting go out first once the
// broker is back.
//
// Not locked: its owner guards it (CMqttPublisher, with its mutex).
class CMqttOutbox
{
public:
    explicit CMqttOutbox(int capacity);

    // False when the event was dropped.
    bool push(const SHostEvent &event);
    // Everything waiting, oldest first, into `events` (whose old contents
    // are dropped and whose room is used next).
    void takeInto(QVector<SHostEvent> &events);
    // Drops and counts everything waiting: no one will take it.
    void dropAll();

    bool isEmpty() const { return m_events.isEmpty(); }
    int capacity() const { return m_capacity; }
    // Given to push() so far, dropped or not, and what was dropped.
    qint64 events() const { return m_accepted + m_dropped.total(); }
    const SMqttTally &dropped() const { return m_dropped; }

private:
    const int m_capacity;
    QVector<SHostEvent> m_events;
    qint64 m_accepted = 0;
    SMqttTally m_dropped;
};

#endif // CMQTTOUTBOX_H
