#ifndef CBUILTINDEVICE_H
#define CBUILTINDEVICE_H

#include "isessiondevice.h"
#include "ssimulateddevicecounts.h"

#include <QString>

#include <memory>

// The device a host plays itself when it is given no port: the simulated
// device on a pseudo-terminal (cbuiltindevice_posix.cpp). Windows has no
// pseudo-terminals, and there is none (cbuiltindevice_win.cpp): a host runs
// on real ports only. A host's CHostSession opens, starts and stops it.
//
// Threads: create, start, pause and stop on one thread; counts() from any.
class CBuiltInDevice : public ISessionDevice
{
public:
    using Counts = SSimulatedDeviceCounts;

    struct Settings
    {
        static constexpr int MaxFramesPerSecond = 1000000;
        double framesPerSecond = 25; // 0: as fast as the line takes, else at most MaxFramesPerSecond
        int splitPauseMs = 15; // between the two writes of a split frame
    };

    // False where there is no built-in device to offer.
    static bool isAvailable();
    // The device, its line ready for the host to open; null with a one-line
    // reason when it cannot be played here.
    static std::unique_ptr<CBuiltInDevice> create(const Settings &settings, QString *error);

    // portName(), start() and stop() as ISessionDevice says.

    // The stream stops and resumes; replies go on while it is paused.
    virtual void setStreamPaused(bool paused) = 0;
    // True once a pause has taken effect: nothing of the stream is on its way.
    virtual bool streamIdle() const = 0;
    // A consistent snapshot: every count of one moment.
    virtual Counts counts() const = 0;
};

#endif // CBUILTINDEVICE_H
