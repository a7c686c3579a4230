// SPDX-License-Identifier: MIT
// Without an application object Qt runs no event loops. A tool made there
// must refuse to open instead of waiting for ever, and still delete cleanly.
#include "cptydevice.h"
#include "tool/cmyserialport.h"

#include <cstdio>

int main()
{
    CPtyDevice device;
    if (!device.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(device.errorString()));
        return 1;
    }
    auto *tool = new CMySerialPort;
    const bool opened = tool->openPort(device.portName(), QStringLiteral("115200"));
    const bool sent = tool->sendByteArray("x");
    tool->closePort();
    delete tool;
    if (opened || sent) {
        std::fprintf(stderr, "a tool without an application opened its port\n");
        return 1;
    }
    return 0;
}
