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
class CWorkerInbox
{
public:
    void takeFrame(SComFrame frame);                                // tool's scanner thread
    void takePacket(SPacketHeader header, const quint8 *payload);   // analyser's thread

    // Everything queued so far, oldest first. Main thread.
    QVector<SHostEvent> take();

private:
    void push(SHostEvent event);

    QMutex m_mutex;
    QVector<SHostEvent> m_events;        // guarded by m_mutex
};

#endif // CWORKERINBOX_H
