// SPDX-License-Identifier: MIT
#ifndef BENCH_SOAKJUDGE_H
#define BENCH_SOAKJUDGE_H

#include "soakmemory.h"

#include <QString>

// Bytes waiting on their way to the scanner.
struct SoakBacklog
{
    qint64 buffer = 0; // in the tool's receive buffer
    qint64 port = 0; // read off the line by the port, not yet by the read pump

    qint64 total() const { return buffer + port; }
};

// Tells a leak from a high-water mark.
//
// A scanner that falls behind for a moment leaves a backlog, which the
// receive buffer and the port hold up to their caps; the allocator then keeps
// the memory the backlog took, and resident memory stays at its high-water
// mark. So resident memory is reported, and judged only against the bound.
// What is judged:
// - every reading of the backlog (a hundred a second): within the caps;
// - every reading of memory (one a second): memory in use and resident
//   memory within their level plus the room those caps may take;
// - once the flood has drained at the end and no backlog is left: memory in
//   use back at the level. What it holds beyond that, it kept: a leak.
// The level is memory in use with no backlog: before the flood at first, then
// once the first window's flood has drained, when everything the run needs
// has been made once.
class SoakJudge
{
public:
    // The first window is [0, firstWindowMs], the last [lastWindowFromMs, end].
    SoakJudge(qint64 firstWindowMs, qint64 lastWindowFromMs, const SoakMemory &beforeFlood);

    // False when a reading is beyond the bound; breach() says how.
    bool takeBacklog(qint64 ms, const SoakBacklog &backlog);
    bool takeMemory(qint64 ms, const SoakMemory &memory);
    // With the first window's flood drained: the level from here on.
    void takeFirstDrained(const SoakMemory &drained);
    // With the last flood drained: false when memory in use grew.
    bool takeDrained(const SoakMemory &drained);

    QString breach() const { return m_breach; }
    // What the samples showed, one line each.
    QString levelSummary() const;
    QString backlogSummary() const;
    QString inUseSummary() const;
    QString residentSummary() const;

private:
    bool beyond(const QString &what, qint64 bytes, qint64 bound, qint64 ms);

    const qint64 m_firstWindowMs;
    const qint64 m_lastWindowFromMs;
    const qint64 m_inUseBeforeFlood;
    qint64 m_level; // memory in use with no backlog, as last measured
    qint64 m_residentLevel; // resident memory then
    QString m_breach;

    SoakBacklog m_largestBacklog;
    qint64 m_largestBacklogMs = 0;
    qint64 m_highestInUse = -1;
    qint64 m_highestInUseMs = 0;
    qint64 m_firstResidentPeak = -1;
    qint64 m_lastResidentPeak = -1;
    qint64 m_residentPeak = -1;
    qint64 m_residentPeakMs = 0;
    qint64 m_firstDrainedInUse = -1;
    qint64 m_drainedInUse = -1;
    qint64 m_drainedResident = -1;
    bool m_grew = false;
};

#endif // BENCH_SOAKJUDGE_H
