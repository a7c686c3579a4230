// SPDX-License-Identifier: MIT
#ifndef CWORKERINBOX_H
#define CWORKERINBOX_H

#include "hostevent.h"

#include <QMutex>
#include <QVector>

#include <atomic>

// Hands what the library's worker threads deliver (frames from the tool's
// scanner, packets from the analyser's parser, the bytes of each read from
// the read pump) to the main thread.
//
// The take functions run on those threads (the first two are bound as the
// library's callbacks): each stamps the time and queues an event under one
// short lock. The main thread collects them with take(), polling as the
// library's own workers do. No signal is sent per event.
//
// A read is stamped when it is taken; frames and packets with the time of
// the latest read, which is when they came off the line as far as a host
// can tell (their bytes came with it or with a read shortly before), however
// long they then wait for room here.
//
// At most capacity() events wait, carrying at most byteCapacity() bytes
// (payloads and reads). What a worker does when it finds the inbox full is
// the host's choice:
// - Wait: the scanner and the parser look again every millisecond until the
//   main thread has taken them, so a host that falls behind holds the
//   library back (and the library the device) instead of losing events. For
//   a host that must see every frame, such as the monitor. The read pump
//   never waits here: its reads go in past the capacity, and the host tells
//   the library what of them waits (readBytesWaiting()), which holds the line
//   back at its own limit. stopWaiting() ends the waits before the workers
//   stop.
// - Thin: the kind of event that fills most of the queue is thinned out:
//   counting back from its newest event, every second one of that kind is
//   dropped, so what reaches the host thins out evenly, the newest always
//   survives and no kind crowds out the others. When no kind has two events
//   to thin, the oldest event goes. The incoming event is never the one
//   dropped, and the worker never waits. For a host that shows the data as
//   it comes, such as the scope. dropped() counts every kind.
// Either way memory stays flat.
class CWorkerInbox
{
public:
    enum class WhenFull { Wait, Thin };

    // Several times what the fastest line delivers between two takes 10 ms
    // apart, so that only a host thread that stalls ever finds it full.
    static constexpr int DefaultCapacity = 1 << 18;
    static constexpr qint64 DefaultByteCapacity = 32 * 1024 * 1024;

    struct Dropped
    {
        qint64 frames = 0;
        qint64 packets = 0;
        qint64 reads = 0; // the bytes of one read each
        qint64 readBytes = 0; // what those reads held
    };

    explicit CWorkerInbox(WhenFull whenFull = WhenFull::Wait, int capacity = DefaultCapacity,
                          qint64 byteCapacity = DefaultByteCapacity);

    void takeFrame(SComFrame frame); // tool's scanner thread
    void takePacket(SPacketHeader header, const quint8 *payload); // analyser's thread
    // Tool's read pump: the bytes of one read. Take them before they go to the
    // scanner and the parser, so that what those find is stamped with them.
    void takeBytes(const QByteArray &bytes);

    // Everything queued so far, oldest first. Main thread.
    QVector<SHostEvent> take();
    // The same into `events`, whose old contents are dropped and whose room
    // the workers fill next: two buffers taking turns, so that a steady
    // stream of frames allocates nothing.
    void takeInto(QVector<SHostEvent> &events);

    int capacity() const { return m_capacity; }
    qint64 byteCapacity() const { return m_byteCapacity; }
    WhenFull whenFull() const { return m_whenFull; }
    // What was dropped since construction (Thin only). Any thread.
    Dropped dropped() const;
    // Packets handed to takePacket since construction, dropped or not. Any
    // thread.
    qint64 packetsTaken() const { return m_packetsTaken.load(std::memory_order_acquire); }
    // The bytes of the reads that wait for the main thread. Any thread.
    qint64 readBytesWaiting() const { return m_readBytes.load(std::memory_order_acquire); }

    // From now on the take functions queue without waiting for room, and
    // any that waits goes on: for the end, before the tool and the analyser
    // stop their threads. Main thread.
    void stopWaiting();

private:
    enum KindIndex { Frames, Packets, Reads, KindCount };

    static KindIndex indexOf(SHostEvent::Kind kind);
    // The time of the latest read, or now before the first.
    qint64 lineTimeMs() const;
    void push(SHostEvent event);
    // With m_mutex held.
    bool isFull(qint64 incomingBytes) const;
    void makeRoom(qint64 incomingBytes);
    bool thin(KindIndex kind);
    void dropOldest();
    void countDropped(const SHostEvent &event);

    const WhenFull m_whenFull;
    const int m_capacity;
    const qint64 m_byteCapacity;
    mutable QMutex m_mutex;
    QVector<SHostEvent> m_events; // guarded by m_mutex
    qint64 m_bytes = 0; // carried by m_events; guarded by m_mutex
    int m_counts[KindCount] = {}; // events of each kind in m_events; guarded by m_mutex
    qint64 m_kindBytes[KindCount] = {}; // bytes of each kind in m_events; guarded by m_mutex
    Dropped m_dropped; // guarded by m_mutex
    bool m_waiting = true; // guarded by m_mutex
    std::atomic<qint64> m_packetsTaken {0};
    std::atomic<qint64> m_readBytes {0}; // m_kindBytes[Reads], changed under m_mutex
    // Written by the read pump, read for every frame by the scanner: on a
    // cache line of its own, away from the counts other threads write.
    alignas(64) std::atomic<qint64> m_lastReadMs {0};
};

#endif // CWORKERINBOX_H
