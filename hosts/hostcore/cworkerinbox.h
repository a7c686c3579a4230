#ifndef CWORKERINBOX_H
#define CWORKERINBOX_H

#include "hostevent.h"

#include <QMutex>
#include <QVector>

// Hands what the library's worker threads deliver (frames from the tool's
// scanner, packets from the analyser's parser) to the main thread.
//
// The two take functions are bound as the library's callbacks and run on
// those threads: each stamps the time and queues an event under one short
// lock. The main thread collects them with take(), polling as the library's
// own workers do. No signal is sent per event, and a worker never waits for
// the main thread beyond that lock.
//
// The queue is bounded. When the main thread falls so far behind that it
// holds capacity() events, every second frame in it is dropped, oldest to
// newest: what reaches the host thins out evenly instead of stopping, and
// memory stays flat. Packets are kept while there are frames to drop; a
// queue of nothing but packets drops the new one. dropped() counts both.
class CWorkerInbox
{
public:
    // Several times what the fastest line delivers between two takes 10 ms
    // apart, so that only a host thread that stalls ever drops anything.
    static constexpr int DefaultCapacity = 1 << 18;

    struct Dropped
    {
        qint64 frames = 0;
        qint64 packets = 0;
    };

    explicit CWorkerInbox(int capacity = DefaultCapacity);

    void takeFrame(SComFrame frame);                                // tool's scanner thread
    void takePacket(SPacketHeader header, const quint8 *payload);   // analyser's thread

    // Everything queued so far, oldest first. Main thread.
    QVector<SHostEvent> take();
    // The same into `events`, whose old contents are dropped and whose room
    // the workers fill next: two buffers taking turns, so that a steady
    // stream of frames allocates nothing.
    void takeInto(QVector<SHostEvent> &events);

    int capacity() const { return m_capacity; }
    // What was dropped since construction. Any thread.
    Dropped dropped() const;

private:
    void push(SHostEvent event);
    // With m_mutex held: drops every second frame; false when there was none.
    bool thinFrames();

    const int m_capacity;
    mutable QMutex m_mutex;
    QVector<SHostEvent> m_events;        // guarded by m_mutex
    Dropped m_dropped;                   // guarded by m_mutex
};

#endif // CWORKERINBOX_H
