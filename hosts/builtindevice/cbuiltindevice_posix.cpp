// SPDX-License-Identifier: MIT
#include "cbuiltindevice.h"

#include "ccapturesource.h"
#include "csimulateddevice.h"

// A capture's latest time is one the replay's schedule holds at its slowest.
static_assert(CReplaySchedule::holds(CaptureFormat::MaxTimeUs), "a capture's times fit the replay's clock");

namespace {

class CSimulatedBuiltInDevice final : public CBuiltInDevice
{
public:
    explicit CSimulatedBuiltInDevice(const CSimulatedDevice::Settings &settings)
        : m_device(settings)
    {
    }

    bool isValid() const { return m_device.isValid(); }
    QString errorString() const { return m_device.errorString(); }

    QString portName() const override { return m_device.portName(); }
    void start() override { m_device.start(); }
    void setStreamPaused(bool paused) override { m_device.setStreamPaused(paused); }
    bool streamIdle() const override { return m_device.streamIdle(); }
    bool streamFinished() const override { return false; }
    void stop() override { m_device.stop(); }
    Counts counts() const override { return m_device.counts(); }

private:
    CSimulatedDevice m_device;
};

class CReplayBuiltInDevice final : public CBuiltInDevice, public IReplayControls
{
public:
    CReplayBuiltInDevice(std::unique_ptr<CCaptureFile> capture, const CReplayDevice::Settings &settings)
        : m_capture(std::move(capture))
        , m_device(std::make_unique<CCaptureSource>(*m_capture), settings)
    {
    }

    bool isValid() const { return m_device.isValid(); }
    QString errorString() const { return m_device.errorString(); }

    QString portName() const override { return m_device.portName(); }
    void start() override { m_device.start(); }
    void setStreamPaused(bool paused) override { m_device.setPaused(paused); }
    bool streamIdle() const override { return m_device.idle(); }
    bool streamFinished() const override { return m_device.finished() || !m_device.failure().isEmpty(); }
    void stop() override { m_device.stop(); }
    Counts counts() const override { return m_device.counts(); }
    IReplayControls *replay() override { return this; }

    qint64 positionUs() const override { return m_device.positionUs(); }
    qint64 lengthUs() const override { return m_device.lengthUs(); }
    void setSpeed(double speed) override { m_device.setSpeed(speed); }
    double speed() const override { return m_device.speed(); }
    void seek(qint64 timeUs) override { m_device.seek(timeUs); }
    void setLoop(bool loop) override { m_device.setLoop(loop); }
    bool loops() const override { return m_device.loops(); }
    int passes() const override { return m_device.passes(); }
    QString failure() const override { return m_device.failure(); }

private:
    std::unique_ptr<CCaptureFile> m_capture; // before the device that plays it, which goes first
    CReplayDevice m_device;
};

} // namespace

bool CBuiltInDevice::isAvailable()
{
    return true;
}

std::unique_ptr<CBuiltInDevice> CBuiltInDevice::create(const Settings &settings, QString *error)
{
    CSimulatedDevice::Settings simulated;
    simulated.framesPerSecond = settings.framesPerSecond;
    simulated.splitPauseMs = settings.splitPauseMs;
    auto device = std::make_unique<CSimulatedBuiltInDevice>(simulated);
    if (!device->isValid()) {
        *error = QStringLiteral("cannot start the simulated device: %1").arg(device->errorString());
        return nullptr;
    }
    return device;
}

std::unique_ptr<CBuiltInDevice> CBuiltInDevice::createReplay(std::unique_ptr<CCaptureFile> capture,
                                                             const ReplaySettings &settings, QString *error)
{
    CReplayDevice::Settings replay;
    replay.speed = settings.speed;
    replay.loop = settings.loop;
    replay.fromUs = settings.fromUs;
    auto device = std::make_unique<CReplayBuiltInDevice>(std::move(capture), replay);
    if (!device->isValid()) {
        *error = QStringLiteral("cannot start the replay: %1").arg(device->errorString());
        return nullptr;
    }
    return device;
}
