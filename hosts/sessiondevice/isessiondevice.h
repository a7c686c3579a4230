// SPDX-License-Identifier: MIT
#ifndef ISESSIONDEVICE_H
#define ISESSIONDEVICE_H

#include "sdevicecounts.h"

#include <QString>

class IReplayControls;

// What a host asks of a device it plays itself, the simulated device or a
// replay on a pseudo-terminal (the device side's CPlayedDevice): the line to
// open, its stream started once that line is open, paused and stopped, and
// its counts. CBuiltInDevice makes one; a host hands it to its CHostSession
// (setDeviceMaker), which owns it from then on.
//
// Threads: create, start, pause, control and stop on one thread (the
// session's); counts() from any.
class ISessionDevice
{
public:
    using Counts = SDeviceCounts;

    virtual ~ISessionDevice() = default;

    // The port the host opens.
    virtual QString portName() const = 0;
    // Once the host has the port open, so that the first frames are read.
    virtual void start() = 0;
    // The stream ends; the line stays open and the counts stay readable.
    virtual void stop() = 0;

    // The stream stops and resumes; replies go on while it is paused.
    // Called before start, the stream starts paused.
    virtual void setStreamPaused(bool paused) = 0;
    // True once a pause has taken effect: nothing of the stream is on its way.
    virtual bool streamIdle() const = 0;
    // Nothing more of the stream comes: a simulated device that sent the
    // frames it was to send, a replay that played to its end without loop or
    // stopped at a chunk it could not read.
    virtual bool streamFinished() const = 0;
    // A replay's controls; null for the simulated device.
    virtual IReplayControls *replay() { return nullptr; }
    // A consistent snapshot: every count of one moment. A replay counts what
    // it wrote as sent (the frames and packets in it as a host finds them),
    // and sends no replies.
    virtual Counts counts() const = 0;
};

#endif // ISESSIONDEVICE_H
