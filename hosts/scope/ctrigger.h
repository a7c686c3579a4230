// SPDX-License-Identifier: MIT
#ifndef CTRIGGER_H
#define CTRIGGER_H

#include "csamplehistory.h"
#include "schannel.h"

// The scope's trigger: where one channel's value crosses a level, rising
// or falling, a sweep of the window's length is taken with the crossing at
// a set place in it, and shown until the next sweep is complete.
//
// Like a bench scope's, it arms again only once a sweep is over: a crossing
// counts when it comes after the end of the last sweep. Each update() reads
// only the frames appended since the one before, on the one channel, so its
// cost follows the frame rate, never the length of the history. A crossing
// lies between two frames of one stretch (never across a gap), at the time
// where the line between them meets the level.
//
// Modes: Auto shows sweeps while they come and lets the view run freely
// when none has come for a while (AutoAfterSeconds, or twice the window's
// length when that is longer); Normal waits for each sweep, however long;
// Single takes one sweep and stops until it is armed again.
//
// Main thread only, beside the history it reads.
class CTrigger
{
public:
    enum class Mode { Off, Auto, Normal, Single };
    enum class Edge { Rising, Falling };
    enum class State {
        Off,
        Waiting, // for a crossing
        Filling, // a crossing came; its sweep is not over yet
        FreeRunning, // Auto, with no crossing for a while
        Stopped, // Single, its sweep taken
    };
    static constexpr double AutoAfterSeconds = 1.0;

    struct Settings
    {
        Mode mode = Mode::Off;
        int channel = 1; // W2
        Edge edge = Edge::Rising;
        double level = 0; // in the channel's unit
        double position = 0.25; // of the window before the crossing, 0 to 1
        double windowSeconds = 5;
    };

    struct Sweep
    {
        bool valid = false;
        double time = 0; // of the crossing
        double t0 = 0; // the view it gives
        double t1 = 0;
    };

    explicit CTrigger(const CSampleHistory &history);

    // Arms it afresh on the frames that come after this call.
    void setSettings(const Settings &settings, const SChannel &channel);
    const Settings &settings() const { return m_settings; }
    // The meaning of its channel's words it compares the level with.
    const SChannel &channel() const { return m_channel; }
    // Forgets the last sweep and waits for the next crossing after the
    // newest frame (Single: takes one more sweep). Also after the history
    // was cleared: its clock starts again.
    void arm();

    // Reads the frames appended since the last call; `now` is the time on
    // the history's clock, which ends a sweep the frames have not reached.
    // True when a new sweep is complete.
    bool update(double now);

    State state() const { return m_state; }
    bool isActive() const { return m_settings.mode != Mode::Off; }
    // The newest complete sweep; invalid before the first since arming.
    const Sweep &sweep() const { return m_sweep; }
    qint64 sweeps() const { return m_sweeps; }
    // The crossing whose sweep is filling, while State::Filling.
    double pendingTime() const { return m_pending; }
    // The view runs with the clock: off, free running, or waiting in Auto
    // before the first sweep.
    bool viewRuns() const;
    // "waiting", "triggered", "auto: no trigger", "stopped: Single taken" ...
    QString stateText() const;

private:
    double preSeconds() const { return m_settings.position * m_settings.windowSeconds; }
    double postSeconds() const { return (1 - m_settings.position) * m_settings.windowSeconds; }
    // Whether the value crossed the level between the two values.
    bool crosses(double before, double after) const;
    void complete(double crossing);
    // The frames [from, to) of one stretch, the previous value known.
    void scanStretch(int from, int to);

    const CSampleHistory &m_history;
    Settings m_settings;
    SChannel m_channel;
    State m_state = State::Off;
    qint64 m_nextSerial = 0; // the first frame not read yet
    bool m_havePrevious = false; // the frame before m_nextSerial, in the same stretch
    double m_previousTime = 0;
    double m_previousValue = 0;
    double m_armedFrom = 0; // a crossing counts from this time on
    double m_pending = 0; // the crossing of the sweep filling
    double m_lastActivity = 0; // the time of arming or of the last sweep's end, for Auto
    bool m_activityKnown = false; // m_lastActivity is set: arming leaves it to the next update
    bool m_freeRunning = false; // Auto, with no sweep for a while
    bool m_completed = false; // during update(): a sweep was completed
    Sweep m_sweep;
    qint64 m_sweeps = 0;
};

#endif // CTRIGGER_H
