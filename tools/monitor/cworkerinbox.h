#ifndef CWORKERINBOX_H
#define CWORKERINBOX_H

#include "monitorevent.h"

#include <QMutex>
#include <QVector>

#include <functional>

// Hands what the library's worker threads deliver (frames from the tool's
// scanner, packets from the analyser's parser) to the main thread.
//
// The two take functions are bound as the library's callbacks and run on
// those threads: each stamps the time, queues an event and, when the queue
// was empty, calls wake so that the main thread comes to take() them.
class CWorkerInbox
{
public:
    // wake runs on a worker thread; it must only post work to the main
    // thread (a queued invocation).
    explicit CWorkerInbox(std::function<void()> wake);

    void takeFrame(SComFrame frame);                                // tool's scanner thread
    void takePacket(SPacketHeader header, const quint8 *payload);   // analyser's thread

    // Everything queued so far, oldest first. Main thread.
    QVector<SMonitorEvent> take();

private:
    void push(SMonitorEvent event);

    const std::function<void()> m_wake;     // set once, before any callback is bound
    QMutex m_mutex;
    QVector<SMonitorEvent> m_events;        // guarded by m_mutex
};

#endif // CWORKERINBOX_H
