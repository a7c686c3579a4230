// SPDX-License-Identifier: MIT
#include "soakjudge.h"

#include "port/cpolledserialport.h"
#include "tool/cmyserialport.h"

namespace {

constexpr qint64 MiB = 1024 * 1024;

// The caps the tool and its port keep on a backlog. The port stops reading
// the line once it holds its limit, after taking at most one chunk of
// QSerialPort's own buffer, which holds that chunk beside it; the read pump
// leaves the port alone once the receive buffer holds its limit, after
// moving all the port held at once.
constexpr qint64 PortCap = CPolledSerialPort::ReceiveLimit + CPolledSerialPort::DeviceReadChunk;
constexpr qint64 ReceiveBufferCap = IKestrixReceiveLimit::DefaultReceiveLimit + PortCap;
// The memory those bytes may take: a buffer's storage grows by doubling, and
// the receive buffer keeps the bytes taken off its front until they outweigh
// the rest (it then moves the rest to the front), so its storage may reach
// four times what it holds; the port's block, handed to the read pump, is
// appended while the port fills a new one.
constexpr qint64 BacklogRoom = 4 * (ReceiveBufferCap + PortCap);

// How far memory in use with no backlog may move over a run for reasons
// other than a leak (the allocator's bookkeeping, Qt's caches).
constexpr qint64 DrainedSlack = MiB / 2;

QString mibText(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / MiB, 'f', 1) + QStringLiteral(" MiB");
}

// Memory in use with no backlog is a few hundred KiB: it and its changes
// are shown to the KiB, unless a leak made them large.
QString levelText(qint64 bytes)
{
    if (qAbs(bytes) >= 10 * MiB)
        return mibText(bytes);
    return QString::number(bytes / 1024) + QStringLiteral(" KiB");
}

QString secondsText(qint64 ms)
{
    return QString::number(ms / 1000.0, 'f', 0) + QStringLiteral(" s");
}

} // namespace

SoakJudge::SoakJudge(qint64 firstWindowMs, qint64 lastWindowFromMs, const SoakMemory &beforeFlood)
    : m_firstWindowMs(firstWindowMs)
    , m_lastWindowFromMs(lastWindowFromMs)
    , m_inUseBeforeFlood(beforeFlood.inUse)
    , m_level(beforeFlood.inUse)
    , m_residentLevel(beforeFlood.resident)
{
}

bool SoakJudge::takeBacklog(qint64 ms, const SoakBacklog &backlog)
{
    if (backlog.total() > m_largestBacklog.total()) {
        m_largestBacklog = backlog;
        m_largestBacklogMs = ms;
    }
    if (backlog.buffer > ReceiveBufferCap)
        return beyond(QStringLiteral("the receive buffer held"), backlog.buffer, ReceiveBufferCap, ms);
    if (backlog.port > PortCap)
        return beyond(QStringLiteral("the port held"), backlog.port, PortCap, ms);
    return true;
}

bool SoakJudge::takeMemory(qint64 ms, const SoakMemory &memory)
{
    if (memory.inUse > m_highestInUse) {
        m_highestInUse = memory.inUse;
        m_highestInUseMs = ms;
    }
    if (memory.resident > m_residentPeak) {
        m_residentPeak = memory.resident;
        m_residentPeakMs = ms;
    }
    if (ms <= m_firstWindowMs)
        m_firstResidentPeak = qMax(m_firstResidentPeak, memory.resident);
    if (ms >= m_lastWindowFromMs)
        m_lastResidentPeak = qMax(m_lastResidentPeak, memory.resident);

    if (m_level >= 0 && memory.inUse > m_level + BacklogRoom)
        return beyond(QStringLiteral("memory in use was"), memory.inUse, m_level + BacklogRoom, ms);
    if (memory.resident > m_residentLevel + BacklogRoom)
        return beyond(QStringLiteral("resident memory was"), memory.resident, m_residentLevel + BacklogRoom, ms);
    return true;
}

bool SoakJudge::beyond(const QString &what, qint64 bytes, qint64 bound, qint64 ms)
{
    m_breach = QStringLiteral("%1 %2 at %3, beyond the bound of %4")
                   .arg(what, mibText(bytes), secondsText(ms), mibText(bound));
    return false;
}

void SoakJudge::takeFirstDrained(const SoakMemory &drained)
{
    m_firstDrainedInUse = drained.inUse;
    m_level = drained.inUse;
    m_residentLevel = drained.resident;
}

bool SoakJudge::takeDrained(const SoakMemory &drained)
{
    m_drainedInUse = drained.inUse;
    m_drainedResident = drained.resident;
    m_grew = drained.inUse > m_level + DrainedSlack;
    return !m_grew && m_level >= 0 && drained.inUse >= 0;
}

QString SoakJudge::levelSummary() const
{
    const QString inUse = m_level < 0 ? QStringLiteral("memory in use not read")
                                      : QStringLiteral("memory in use %1 (%2 before the flood)")
                                            .arg(levelText(m_firstDrainedInUse), levelText(m_inUseBeforeFlood));
    return QStringLiteral("the first %1 drained: %2, resident %3")
        .arg(secondsText(m_firstWindowMs), inUse, mibText(m_residentLevel));
}

QString SoakJudge::backlogSummary() const
{
    if (m_largestBacklog.total() == 0)
        return QStringLiteral("largest backlog: none");
    return QStringLiteral("largest backlog: %1 at %2 (receive buffer %3, port %4; their caps %5 and %6)")
        .arg(mibText(m_largestBacklog.total()), secondsText(m_largestBacklogMs), mibText(m_largestBacklog.buffer),
             mibText(m_largestBacklog.port), mibText(ReceiveBufferCap), mibText(PortCap));
}

QString SoakJudge::inUseSummary() const
{
    QString verdict;
    if (m_level < 0)
        return QStringLiteral("memory in use: NOT READ, malloc is not glibc's here (valgrind, or one preloaded)");
    if (m_drainedInUse < 0)
        verdict = QStringLiteral("NOT JUDGED, the flood did not drain");
    else if (m_grew)
        verdict = QStringLiteral("GREW by %1").arg(mibText(m_drainedInUse - m_level));
    else
        verdict =
            QStringLiteral("not grown (%1%2)")
                .arg(m_drainedInUse >= m_level ? QStringLiteral("+") : QString(), levelText(m_drainedInUse - m_level));
    return QStringLiteral("memory in use with no backlog: %1 after the first %2, %3 at the end: %4 "
                          "(during the flood at most %5, at %6; bound %7)")
        .arg(levelText(m_firstDrainedInUse), secondsText(m_firstWindowMs), levelText(m_drainedInUse), verdict,
             mibText(m_highestInUse), secondsText(m_highestInUseMs), mibText(m_level + BacklogRoom));
}

QString SoakJudge::residentSummary() const
{
    return QStringLiteral("resident memory: at most %1 in the first %2, at most %3 in the last, at most %4 at %5, "
                          "%6 at the end (the allocator keeps what a backlog took: reported, and judged only "
                          "against the bound of %7)")
        .arg(mibText(m_firstResidentPeak), secondsText(m_firstWindowMs), mibText(m_lastResidentPeak),
             mibText(m_residentPeak), secondsText(m_residentPeakMs), mibText(m_drainedResident),
             mibText(m_residentLevel + BacklogRoom));
}
