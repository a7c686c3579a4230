#include "cbuiltindevice.h"

#include "csimulateddevice.h"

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
    void stop() override { m_device.stop(); }
    Counts counts() const override { return m_device.counts(); }

private:
    CSimulatedDevice m_device;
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
