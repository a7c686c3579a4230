// SPDX-License-Identifier: MIT
#include "port/portline.h"

#include <climits>

#include <windows.h>

namespace PortLine {

qint32 runningBaudRate(Handle handle)
{
    DCB control {};
    control.DCBlength = sizeof control;
    if (!::GetCommState(static_cast<HANDLE>(handle), &control))
        return UnknownBaudRate;
    return control.BaudRate > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<qint32>(control.BaudRate);
}

// Windows opens a COM port for one handle at a time: another program that
// holds it has already made the open fail.
bool lock(Handle)
{
    return true;
}

void unlock(Handle) { }

} // namespace PortLine
