// SPDX-License-Identifier: MIT
#ifndef CBUILTINDEVICE_H
#define CBUILTINDEVICE_H

#include "creplayschedule.h"
#include "isessiondevice.h"
#include "ssimulateddevicecounts.h"

#include <QString>

#include <memory>

class CCaptureFile;

// What a host may do with a replay while it plays (CBuiltInDevice::replay()).
// Paused and played on with CBuiltInDevice::setStreamPaused().
class IReplayControls
{
public:
    // Where it is and how long the capture is, in the capture's time.
    virtual qint64 positionUs() const = 0;
    virtual qint64 lengthUs() const = 0;
    // Times the recorded pace; 0: as fast as the line takes.
    virtual void setSpeed(double speed) = 0;
    virtual double speed() const = 0;
    // Plays on from the first chunk at or after timeUs.
    virtual void seek(qint64 timeUs) = 0;
    // Whether the end leads back to where it started.
    virtual void setLoop(bool loop) = 0;
    virtual bool loops() const = 0;
    // Times it reached the end.
    virtual int passes() const = 0;
    // A chunk that could not be read again, which stopped it: why; empty
    // otherwise.
    virtual QString failure() const = 0;

protected:
    ~IReplayControls() = default;
};

// The device a host plays itself when it is given no port: the simulated
// device on a pseudo-terminal, or a replay of a capture into one
// (cbuiltindevice_posix.cpp). Windows has no pseudo-terminals, and there is
// neither (cbuiltindevice_win.cpp): a host runs on real ports only. A host's
// CHostSession opens, starts and stops it.
//
// Threads: create, start, pause, control and stop on one thread; counts()
// from any.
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

    struct ReplaySettings
    {
        static constexpr double MinSpeed = CReplaySchedule::SlowestSpeed;
        static constexpr double MaxSpeed = CReplaySchedule::FastestSpeed;
        double speed = 1; // 0: as fast as the line takes, else MinSpeed to MaxSpeed
        bool loop = false; // from the end back to fromUs, until stopped
        qint64 fromUs = 0; // where it starts, in the capture's time
    };
    // A replay of the capture's received bytes (or of a raw file's) with
    // their spacing; null with a one-line reason when it cannot be played
    // here.
    static std::unique_ptr<CBuiltInDevice> createReplay(std::unique_ptr<CCaptureFile> capture,
                                                        const ReplaySettings &settings, QString *error);

    // portName(), start() and stop() as ISessionDevice says.

    // The stream stops and resumes; replies go on while it is paused.
    virtual void setStreamPaused(bool paused) = 0;
    // True once a pause has taken effect: nothing of the stream is on its way.
    virtual bool streamIdle() const = 0;
    // A replay that has played to its end, without loop: nothing more comes.
    virtual bool streamFinished() const = 0;
    // A replay's controls; null for the simulated device.
    virtual IReplayControls *replay() { return nullptr; }
    // A consistent snapshot: every count of one moment. A replay counts what
    // it wrote as sent (the frames and packets in it as a host finds them),
    // and sends no replies.
    virtual Counts counts() const = 0;
};

#endif // CBUILTINDEVICE_H
