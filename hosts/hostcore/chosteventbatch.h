// SPDX-License-Identifier: MIT
#ifndef CHOSTEVENTBATCH_H
#define CHOSTEVENTBATCH_H

#include "hostevent.h"

#include <QMetaType>
#include <QVector>

// Events a host hands out in one go, oldest first: what CKestrixHost's
// hostEvents() carries.
//
// A view of a run of events in a vector it shares, so that making one copies
// no event and copying one is a reference count. It stays valid for as long
// as it is held, even by a receiver that was reached through a queued
// connection: the events it shares are never changed under it.
//
// Any thread, as a QVector is: a batch is read, never changed.
class CHostEventBatch
{
public:
    CHostEventBatch() = default;
    // events[from, to): 0 <= from <= to <= events.size().
    CHostEventBatch(const QVector<SHostEvent> &events, int from, int to)
        : m_events(events)
        , m_from(from)
        , m_to(to)
    {
    }
    // Just this event.
    static CHostEventBatch of(const SHostEvent &event) { return CHostEventBatch({event}, 0, 1); }

    int size() const { return m_to - m_from; }
    bool isEmpty() const { return m_to == m_from; }
    const SHostEvent &operator[](int i) const { return m_events.constData()[m_from + i]; }
    const SHostEvent *begin() const { return m_events.constData() + m_from; }
    const SHostEvent *end() const { return m_events.constData() + m_to; }

private:
    QVector<SHostEvent> m_events;
    int m_from = 0;
    int m_to = 0;
};

Q_DECLARE_METATYPE(CHostEventBatch)

#endif // CHOSTEVENTBATCH_H
