// SPDX-License-Identifier: MIT
#include "cbuiltindevice.h"

#include "ccapturefile.h"

// Answers for the built-in device on Windows, where there is none: isAvailable() is false, and
// both factories ignore their settings, set *error and return null.
bool CBuiltInDevice::isAvailable()
{
    return false;
}

std::unique_ptr<ISessionDevice> CBuiltInDevice::create(const Settings &, QString *error)
{
    *error = QStringLiteral("no port given, and there is no simulated device on Windows (it plays its device on a "
                            "pseudo-terminal): name a serial port such as COM3");
    return nullptr;
}

// The capture is taken by value, so it is destroyed here although nothing plays it, which needs
// CCaptureFile's full type.
std::unique_ptr<ISessionDevice> CBuiltInDevice::createReplay(std::unique_ptr<CCaptureFile>, const ReplaySettings &,
                                                             QString *error)
{
    *error = QStringLiteral("a replay plays into the built-in device, and there is none on Windows (it plays on a "
                            "pseudo-terminal): replay the capture on Linux");
    return nullptr;
}
