// SPDX-License-Identifier: MIT
#include "port/portline.h"

#include <climits>

#include <windows.h>

namespace PortLine {

// Answers questions about an open COM port from the Win32 communication calls: rate and framing
// out of the device control block, the input lines from the modem status, the waiting output from
// the queue counters. Every query asks the driver afresh and keeps nothing, and a failed call
// turns into the return value that stands for no answer.
qint32 runningBaudRate(Handle handle)
{
    DCB control {};
    // The structure's size has to be filled in before the call.
    control.DCBlength = sizeof control;
    if (!::GetCommState(static_cast<HANDLE>(handle), &control))
        return UnknownBaudRate;
    // BaudRate is unsigned: uncapped, 4294967295 would turn into -1, which is UnknownBaudRate and
    // passes as any asked rate.
    return control.BaudRate > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<qint32>(control.BaudRate);
}

bool runningLine(Handle handle, SLineSettings *running)
{
    DCB control {};
    control.DCBlength = sizeof control;
    // On failure *running is left as the caller had it.
    if (!::GetCommState(static_cast<HANDLE>(handle), &control))
        return false;
    running->dataBits = control.ByteSize;
    switch (control.Parity) {
    case EVENPARITY:
        running->parity = SLineSettings::Parity::Even;
        break;
    case ODDPARITY:
        running->parity = SLineSettings::Parity::Odd;
        break;
    case MARKPARITY:
        running->parity = SLineSettings::Parity::Mark;
        break;
    case SPACEPARITY:
        running->parity = SLineSettings::Parity::Space;
        break;
    // NOPARITY lands here, together with any value not listed above.
    default:
        running->parity = SLineSettings::Parity::None;
        break;
    }
    switch (control.StopBits) {
    case ONE5STOPBITS:
        running->stopBits = SLineSettings::StopBits::OneAndHalf;
        break;
    case TWOSTOPBITS:
        running->stopBits = SLineSettings::StopBits::Two;
        break;
    default:
        running->stopBits = SLineSettings::StopBits::One;
        break;
    }
    // RTS/CTS counts only when both directions use it: output waiting for CTS, and RTS driven by
    // the input buffer. It is tested first, so it wins when XON/XOFF is on as well.
    if (control.fOutxCtsFlow && control.fRtsControl == RTS_CONTROL_HANDSHAKE)
        running->flowControl = SLineSettings::FlowControl::RtsCts;
    else if (control.fOutX && control.fInX)
        running->flowControl = SLineSettings::FlowControl::XonXoff;
    else
        running->flowControl = SLineSettings::FlowControl::None;
    return true;
}

ModemLines modemLines(Handle handle, int *lines, int *known, QString *error)
{
    DWORD status = 0;
    // A failure is always Failed here, never NoModemLines, and leaves *lines and *known unwritten.
    if (!::GetCommModemStatus(static_cast<HANDLE>(handle), &status)) {
        *error = qt_error_string(static_cast<int>(::GetLastError()));
        return ModemLines::Failed;
    }
    *lines = 0;
    if (status & MS_CTS_ON)
        *lines |= IKestrixLine::Cts;
    if (status & MS_DSR_ON)
        *lines |= IKestrixLine::Dsr;
    // RLSD is the Windows name for carrier detect.
    if (status & MS_RLSD_ON)
        *lines |= IKestrixLine::Dcd;
    if (status & MS_RING_ON)
        *lines |= IKestrixLine::Ri;
    // Windows does not report the outputs: they are what was last set.
    *known = IKestrixLine::InputLines;
    return ModemLines::Read;
}

qint64 unsentBytes(Handle handle)
{
    DWORD errors = 0;
    COMSTAT status {};
    // This call reports the queue, but it also clears the port's error state; the flags it hands
    // back in errors go no further.
    if (!::ClearCommError(static_cast<HANDLE>(handle), &errors, &status))
        return -1;
    return status.cbOutQue;
}

// SetCommBreak says what the driver did.
bool ignoresBreak(Handle)
{
    return false;
}

// Windows opens a COM port for one handle at a time: another program that
// holds it has already made the open fail.
bool lock(Handle)
{
    return true;
}

void unlock(Handle) { }

} // namespace PortLine
