#include "cbuiltindevice.h"

bool CBuiltInDevice::isAvailable()
{
    return false;
}

std::unique_ptr<CBuiltInDevice> CBuiltInDevice::create(const Settings &, QString *error)
{
    *error = QStringLiteral("no port given, and there is no simulated device on Windows (it plays its device on a "
                            "pseudo-terminal): name a serial port such as COM3");
    return nullptr;
}
