#ifndef CWORKERINBOX_H
#define CWORKERINBOX_H

#include "hostevent.h"

#include <QMutex>
#include <QVector>

// Hands what the library's worker threads deliver (frames from the tool's
// scanner, packets from the analyser's parser) to the main thread.
//
// The two take functions are bound as the library's callbacks and run on
// those threads: each stamps the time and queues an event. The main thread
// collects them with take(), polling as the library's own workers do.
//
// At most Capacity events wait: a worker that finds the inbox full waits
// (looking again every millisecond) for the main thread to take them, so a host that falls behind holds the
// library back (and the library the device) instead of losing events or
// growing without end. stopWaiting() ends that before the workers stop.
class CWorkerInbox
{
public:
    static constexpr int Capacity = 1 << 16;

    void takeFrame(SComFrame frame);                                // tool's scanner thread
    void takePacket(SPacketHeader header, const quint8 *payload);   // analyser's thread

    // Everything queued so far, oldest first. Main thread.
    QVector<SHostEvent> take();

    // From now on the take functions queue without waiting for room, and any
    // that waits goes on: for the end, before the tool and the analyser stop
    // their threads. Main thread.
    void stopWaiting();

private:
    void push(SHostEvent event);

    QMutex m_mutex;
    QVector<SHostEvent> m_events;       // guarded by m_mutex
    bool m_waiting = true;              // guarded by m_mutex
};

#endif // CWORKERINBOX_H
