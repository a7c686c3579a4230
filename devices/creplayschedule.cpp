// SPDX-License-Identifier: MIT
#include "creplayschedule.h"

#include <cmath>

namespace {

// A whole number of nanoseconds, or microseconds, held within
// [-Never, Never]: beyond that a double does not fit the clock.
qint64 clamped(double value)
{
    if (!(value < static_cast<double>(CReplaySchedule::Never)))
        return CReplaySchedule::Never;
    if (!(value > -static_cast<double>(CReplaySchedule::Never)))
        return -CReplaySchedule::Never;
    return std::llround(value);
}

} // namespace

void CReplaySchedule::rebase(qint64 timeUs, qint64 nowNs)
{
    m_baseUs = timeUs;
    m_baseNs = nowNs;
}

qint64 CReplaySchedule::dueNs(qint64 timeUs) const
{
    if (m_speed <= 0)
        return 0;
    // In doubles: a difference of two times of the recording divided by a
    // speed may be anything; its sum with the base is held to the clock.
    const double afterNs = (static_cast<double>(timeUs) - static_cast<double>(m_baseUs)) * 1000 / m_speed;
    return clamped(static_cast<double>(m_baseNs) + afterNs);
}

qint64 CReplaySchedule::positionUs(qint64 nowNs) const
{
    const double elapsedUs = (static_cast<double>(nowNs) - static_cast<double>(m_baseNs)) / 1000;
    return clamped(static_cast<double>(m_baseUs) + elapsedUs * (m_speed > 0 ? m_speed : 1));
}
