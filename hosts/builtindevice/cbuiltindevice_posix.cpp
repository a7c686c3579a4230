// SPDX-License-Identifier: MIT
#include "cbuiltindevice.h"

#include "ccapturesource.h"
#include "csimulateddevice.h"

// A capture's latest time is one the replay's schedule holds at its slowest.
static_assert(CReplaySchedule::holds(CaptureFormat::MaxTimeUs), "a capture's times fit the replay's clock");

// True says only that the platform has pseudo-terminals. create() and createReplay() can still
// fail when called, so the caller has to check for null.
bool CBuiltInDevice::isAvailable()
{
    return true;
}

std::unique_ptr<ISessionDevice> CBuiltInDevice::create(const Settings &settings, QString *error)
{
    CSimulatedDevice::Settings simulated;
    simulated.framesPerSecond = settings.framesPerSecond;
    simulated.splitPauseMs = settings.splitPauseMs;
    auto device = std::make_unique<CSimulatedDevice>(simulated);
    // The constructor has no return value, so failure is asked for afterwards. The reason is
    // copied out before the return destroys the device, and *error is written only on failure.
    if (!device->isValid()) {
        *error = QStringLiteral("cannot start the simulated device: %1").arg(device->errorString());
        return nullptr;
    }
    return device;
}

std::unique_ptr<ISessionDevice> CBuiltInDevice::createReplay(std::unique_ptr<CCaptureFile> capture,
                                                             const ReplaySettings &settings, QString *error)
{
    CReplayDevice::Settings replay;
    replay.speed = settings.speed;
    replay.loop = settings.loop;
    replay.fromUs = settings.fromUs;
    // Ownership nests here: the device owns the source, which owns the capture. The caller's
    // pointer is empty afterwards, and on failure the capture goes with the device.
    auto device = std::make_unique<CReplayDevice>(std::make_unique<CCaptureSource>(std::move(capture)), replay);
    if (!device->isValid()) {
        *error = QStringLiteral("cannot start the replay: %1").arg(device->errorString());
        return nullptr;
    }
    return device;
}
