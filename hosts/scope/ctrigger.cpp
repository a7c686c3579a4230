// SPDX-License-Identifier: MIT
#include "ctrigger.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Looks for level crossings in one channel and keeps a time window, the sweep, around the latest
// one. arm() sets the starting point, and each update() reads the frames added since the last
// call, stretch by stretch, through scanStretch(). A crossing turns Waiting into Filling;
// complete() fixes the sweep once frames or the clock pass its end, then waits again or, in
// Single, stops. The previous frame is kept between calls, so a crossing between two updates is
// found. New settings arm again and drop the sweep.
CTrigger::CTrigger(const CSampleHistory &history)
    : m_history(history)
{
}

void CTrigger::setSettings(const Settings &settings, const SChannel &channel)
{
    m_settings = settings;
    m_settings.position = std::clamp(settings.position, 0.0, 1.0);
    m_settings.windowSeconds = std::max(0.001, settings.windowSeconds);
    m_channel = channel;
    arm();
}

void CTrigger::arm()
{
    m_sweep = Sweep();
    m_sweeps = 0;
    m_state = m_settings.mode == Mode::Off ? State::Off : State::Waiting;
    m_freeRunning = false;
    m_activityKnown = false;
    // From the newest frame on: it is the one before the first that counts.
    const int size = m_history.size();
    // One past the newest frame, so frames already in the history are not searched.
    m_nextSerial = m_history.serial(size);
    m_havePrevious = size > 0;
    m_armedFrom = -std::numeric_limits<double>::infinity();
    if (m_havePrevious) {
        m_previousTime = m_history.time(size - 1);
        m_previousValue = m_channel.value(static_cast<quint16>(m_history.value(m_settings.channel, size - 1, false)));
        m_armedFrom = m_previousTime;
    }
}

// Strict before, inclusive after, so touching the level counts once: rising at level 5, 4 to 5
// crosses and 5 to 6 does not.
bool CTrigger::crosses(double before, double after) const
{
    const double level = m_settings.level;
    return m_settings.edge == Edge::Rising ? before < level && after >= level : before > level && after <= level;
}

bool CTrigger::viewRuns() const
{
    switch (m_settings.mode) {
    case Mode::Off:
        return true;
    case Mode::Auto:
        return m_freeRunning || !m_sweep.valid;
    default:
        return false;
    }
}

void CTrigger::complete(double crossing)
{
    m_sweep.valid = true;
    m_sweep.time = crossing;
    m_sweep.t0 = crossing - preSeconds();
    m_sweep.t1 = crossing + postSeconds();
    ++m_sweeps;
    m_completed = true;
    m_freeRunning = false;
    // The next crossing must lie at or after this sweep's end.
    m_armedFrom = m_sweep.t1;
    m_lastActivity = m_sweep.t1;
    m_state = m_settings.mode == Mode::Single ? State::Stopped : State::Waiting;
}

void CTrigger::scanStretch(int from, int to)
{
    const int channel = m_settings.channel;
    for (int i = from; i < to && m_state != State::Stopped; ++i) {
        const double time = m_history.time(i);
        const double value = m_channel.value(static_cast<quint16>(m_history.value(channel, i, false)));
        // Comes before the search, so the frame that ends one sweep can also trigger the next.
        if (m_state == State::Filling && time >= m_pending + postSeconds())
            complete(m_pending);
        // From 3 at 1.0 s to 7 at 1.2 s, level 5 is met at 1.1 s. A crossing implies two different
        // values, so the division is never by zero.
        if (m_state != State::Filling && m_state != State::Stopped && m_havePrevious
            && crosses(m_previousValue, value)) {
            // Where the line between the two frames meets the level.
            const double crossing =
                m_previousTime
                + (m_settings.level - m_previousValue) / (value - m_previousValue) * (time - m_previousTime);
            if (crossing >= m_armedFrom) {
                m_pending = crossing;
                m_state = State::Filling;
            }
        }
        m_previousTime = time;
        m_previousValue = value;
        m_havePrevious = true;
    }
}

bool CTrigger::update(double now)
{
    if (m_settings.mode == Mode::Off)
        return false;
    if (!m_activityKnown) {
        m_lastActivity = now;
        m_activityKnown = true;
    }
    m_completed = false;
    const int size = m_history.size();
    // Turns the serial into an index: next 500 with the oldest at 480 starts at 20.
    int next = static_cast<int>(std::max<qint64>(0, m_nextSerial - m_history.serial(0)));
    if (m_nextSerial < m_history.serial(0))
        m_havePrevious = false; // frames gave way before they were read
    if (m_state != State::Stopped) {
        while (next < size) {
            // No crossing is drawn across a gap between stretches.
            if (m_history.startsStretch(next))
                m_havePrevious = false;
            const int end = m_history.nextStretchStart(next + 1);
            scanStretch(next, end);
            next = end;
        }
    }
    m_nextSerial = m_history.serial(size);
    // The clock ends a sweep whose frames have not come (a silent line).
    if (m_state == State::Filling && now >= m_pending + postSeconds())
        complete(m_pending);
    // Auto waits more than two window lengths after the last sweep, or the first update since
    // arming, before running free.
    if (m_settings.mode == Mode::Auto && m_state == State::Waiting
        && now - m_lastActivity > std::max(AutoAfterSeconds, 2 * m_settings.windowSeconds))
        m_freeRunning = true;
    return m_completed;
}

QString CTrigger::stateText() const
{
    // Built before the state is looked at, since both the stopped text and the final return use
    // it.
    const QString last =
        m_sweep.valid ? QStringLiteral("sweep %1 at %2 s").arg(m_sweeps).arg(m_sweep.time, 0, 'f', 3) : QString();
    switch (m_state) {
    case State::Off:
        return QStringLiteral("off");
    case State::Stopped:
        return QStringLiteral("stopped: %1; Arm takes the next").arg(last);
    default:
        break;
    }
    if (m_freeRunning)
        return QStringLiteral("auto: no trigger, running free");
    if (!m_sweep.valid)
        return m_settings.mode == Mode::Auto ? QStringLiteral("auto: waiting for a trigger")
                                             : QStringLiteral("waiting for a trigger");
    return last;
}
