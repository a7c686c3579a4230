// SPDX-License-Identifier: MIT
#ifndef CBUILTINDEVICE_H
#define CBUILTINDEVICE_H

#include "creplayschedule.h"
#include "ireplaycontrols.h"
#include "isessiondevice.h"

#include <QString>

#include <memory>

class CCaptureFile;

// Makes the device a host plays itself when it is given no port: the
// simulated device on a pseudo-terminal, or a replay of a capture into one
// (cbuiltindevice_posix.cpp, the device side's CSimulatedDevice and
// CReplayDevice). Windows has no pseudo-terminals, and there is neither
// (cbuiltindevice_win.cpp): a host runs on real ports only. What it makes is
// an ISessionDevice, which the host's CHostSession opens, starts and stops.
//
// Threads: any; what it makes, as ISessionDevice says.
class CBuiltInDevice
{
public:
    CBuiltInDevice() = delete;

    struct Settings
    {
        static constexpr int MaxFramesPerSecond = 1000000;
        double framesPerSecond = 25; // 0: as fast as the line takes, else at most MaxFramesPerSecond
        int splitPauseMs = 15; // between the two writes of a split frame
    };

    // False where there is no built-in device to offer.
    static bool isAvailable();
    // The simulated device, its line ready for the host to open; null with a
    // one-line reason when it cannot be played here.
    static std::unique_ptr<ISessionDevice> create(const Settings &settings, QString *error);

    struct ReplaySettings
    {
        static constexpr double MinSpeed = CReplaySchedule::SlowestSpeed;
        static constexpr double MaxSpeed = CReplaySchedule::FastestSpeed;
        double speed = 1; // 0: as fast as the line takes, else MinSpeed to MaxSpeed
        bool loop = false; // from the end back to fromUs, until stopped
        qint64 fromUs = 0; // where it starts, in the capture's time
    };
    // A replay of the capture's received bytes (or of a raw file's) with
    // their spacing, its controls in replay(); null with a one-line reason
    // when it cannot be played here.
    static std::unique_ptr<ISessionDevice> createReplay(std::unique_ptr<CCaptureFile> capture,
                                                        const ReplaySettings &settings, QString *error);
};

#endif // CBUILTINDEVICE_H
