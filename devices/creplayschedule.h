// SPDX-License-Identifier: MIT
#ifndef CREPLAYSCHEDULE_H
#define CREPLAYSCHEDULE_H

#include <QtGlobal>

#include <limits>

// When each chunk of a replay is due on the steady clock: the recording's
// time baseUs is due at the steady time baseNs, and a later one its distance
// from baseUs, divided by the speed, after it. At speed 0 every chunk is due
// at once.
//
// In nanoseconds of a 64-bit clock, a recording's time (in microseconds)
// holds at the slowest speed, from a steady time below ClockNs, up to some
// 34 years (holds()). A time beyond what the clock holds is due Never, not
// an overflow; readers of recordings refuse such times before they play
// (CaptureFormat::MaxTimeUs).
//
// Plain code: no thread, no clock of its own.
class CReplaySchedule
{
public:
    // The slowest pace a host plays at: a quarter of the recorded one.
    static constexpr double SlowestSpeed = 0.25;
    static constexpr double FastestSpeed = 100;
    // Later than any time the schedule gives, with room to add to it.
    static constexpr qint64 Never = std::numeric_limits<qint64>::max() / 2;
    // What the steady clock reads, at most: some 9 years since the machine started.
    static constexpr qint64 ClockNs = qint64(1) << 58;

    // Whether a recording's times up to timeUs are due before Never at
    // every speed from SlowestSpeed, from a steady time below ClockNs.
    static constexpr bool holds(qint64 timeUs)
    {
        return static_cast<double>(timeUs) / SlowestSpeed * 1000 < static_cast<double>(Never - ClockNs);
    }

    void setSpeed(double speed) { m_speed = speed; }
    double speed() const { return m_speed; }
    // timeUs of the recording is due at nowNs.
    void rebase(qint64 timeUs, qint64 nowNs);
    qint64 baseUs() const { return m_baseUs; }

    // When the recording's timeUs is due: never before baseNs for a time at
    // or after baseUs, Never for one the clock cannot hold.
    qint64 dueNs(qint64 timeUs) const;
    // Where the recording is at nowNs, by the clock alone.
    qint64 positionUs(qint64 nowNs) const;

private:
    double m_speed = 1;
    qint64 m_baseUs = 0;
    qint64 m_baseNs = 0;
};

#endif // CREPLAYSCHEDULE_H
