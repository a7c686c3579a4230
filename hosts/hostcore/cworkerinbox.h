#ifndef CWORKERINBOX_H
#define CWORKERINBOX_H

#include "hostevent.h"

#include <QMutex>
#include <QVector>

#include <atomic>

// Hands what the library's worker threads deliver (frames from the tool's
// scanner, packets from the analyser's parser) to the main thread.
//
// The two take functions are bound as the library's callbacks and run on
// those threads: each stamps the time and queues an event under one short
// lock. The main thread collects them with take(), polling as the library's
// own workers do. No signal is sent per event.
//
// At most capacity() events wait. What a worker does when it finds the inbox
// full is the host's choice:
// - Wait: it looks again every millisecond until the main thread has taken
//   them, so a host that falls behind holds the library back (and the library
//   the device) instead of losing events. For a host that must see every
//   frame, such as the monitor. stopWaiting() ends that before the workers
//   stop.
// - ThinFrames: every second frame in the queue is dropped, oldest to newest,
//   so what reaches the host thins out evenly and the scanner never waits for
//   it. For a host that shows the data as it comes, such as the scope.
//   Packets are kept while there are frames to drop; a queue of nothing but
//   packets drops the new one. dropped() counts both.
// Either way memory stays flat.
class CWorkerInbox
{
public:
    enum class WhenFull { Wait, ThinFrames };

    // Several times what the fastest line delivers between two takes 10 ms
    // apart, so that only a host thread that stalls ever finds it full.
    static constexpr int DefaultCapacity = 1 << 18;

    struct Dropped
    {
        qint64 frames = 0;
        qint64 packets = 0;
    };

    explicit CWorkerInbox(WhenFull whenFull = WhenFull::Wait, int capacity = DefaultCapacity);

    void takeFrame(SComFrame frame); // tool's scanner thread
    void takePacket(SPacketHeader header, const quint8 *payload); // analyser's thread

    // Everything queued so far, oldest first. Main thread.
    QVector<SHostEvent> take();
    // The same into `events`, whose old contents are dropped and whose room
    // the workers fill next: two buffers taking turns, so that a steady
    // stream of frames allocates nothing.
    void takeInto(QVector<SHostEvent> &events);

    int capacity() const { return m_capacity; }
    WhenFull whenFull() const { return m_whenFull; }
    // What was dropped since construction (ThinFrames only). Any thread.
    Dropped dropped() const;
    // Packets handed to takePacket since construction, dropped or not. Any
    // thread.
    qint64 packetsTaken() const { return m_packetsTaken.load(std::memory_order_acquire); }

    // Wait only: while held, a frame waits as it would for room, packets
    // still go in. For a host that must hold the library back for a reason
    // of its own (its packet parser far behind) while it goes on taking what
    // is there. Main thread.
    void holdFrames(bool held);

    // From now on the take functions queue without waiting for room or a
    // hold, and any that waits goes on: for the end, before the tool and the
    // analyser stop their threads. Main thread.
    void stopWaiting();

private:
    void push(SHostEvent event);
    // With m_mutex held: drops every second frame; false when there was none.
    bool thinFrames();

    const WhenFull m_whenFull;
    const int m_capacity;
    mutable QMutex m_mutex;
    QVector<SHostEvent> m_events; // guarded by m_mutex
    Dropped m_dropped; // guarded by m_mutex
    bool m_waiting = true; // guarded by m_mutex
    bool m_framesHeld = false; // guarded by m_mutex
    std::atomic<qint64> m_packetsTaken {0};
};

#endif // CWORKERINBOX_H
