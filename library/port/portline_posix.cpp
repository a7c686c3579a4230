// SPDX-License-Identifier: MIT
#include "port/portline.h"

#include <cerrno>
#include <climits>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#if defined(Q_OS_LINUX)
#include <sys/sysmacros.h>
#endif

#if defined(Q_OS_LINUX)
// The kernel's own attributes, which carry any rate as a number (QSerialPort
// sets rates without a Bnnn constant this way). They clash with <termios.h>,
// which this file therefore does not include.
#include <asm/termbits.h>
#else
#include <termios.h>
#endif

namespace PortLine {

qint32 runningBaudRate(Handle handle)
{
#if defined(Q_OS_LINUX)
    struct termios2 attributes
    {
    };
    if (::ioctl(handle, TCGETS2, &attributes) != 0)
        return UnknownBaudRate;
    const speed_t speed = attributes.c_ospeed;
#else
    // Elsewhere (the BSDs, macOS) a speed is the rate itself.
    struct termios attributes
    {
    };
    if (::tcgetattr(handle, &attributes) != 0)
        return UnknownBaudRate;
    const speed_t speed = ::cfgetospeed(&attributes);
#endif
    return speed > static_cast<speed_t>(INT_MAX) ? INT_MAX : static_cast<qint32>(speed);
}

namespace {

// The attribute flags both kinds of attributes carry, as one record.
struct SFlags
{
    tcflag_t control = 0; // c_cflag
    tcflag_t input = 0; // c_iflag
};

bool readFlags(Handle handle, SFlags *flags)
{
#if defined(Q_OS_LINUX)
    struct termios2 attributes
    {
    };
    if (::ioctl(handle, TCGETS2, &attributes) != 0)
        return false;
#else
    struct termios attributes
    {
    };
    if (::tcgetattr(handle, &attributes) != 0)
        return false;
#endif
    flags->control = attributes.c_cflag;
    flags->input = attributes.c_iflag;
    return true;
}

qint32 dataBitsOf(tcflag_t control)
{
    switch (control & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

SLineSettings::Parity parityOf(tcflag_t control)
{
    // Without PARENB the other parity flags mean nothing: a pseudo-terminal
    // keeps PARODD and CMSPAR as asked and clears PARENB.
    if (!(control & PARENB))
        return SLineSettings::Parity::None;
#if defined(CMSPAR)
    if (control & CMSPAR)
        return (control & PARODD) ? SLineSettings::Parity::Mark : SLineSettings::Parity::Space;
#endif
    return (control & PARODD) ? SLineSettings::Parity::Odd : SLineSettings::Parity::Even;
}

} // namespace

bool runningLine(Handle handle, SLineSettings *running)
{
    SFlags flags;
    if (!readFlags(handle, &flags))
        return false;
    running->dataBits = dataBitsOf(flags.control);
    running->parity = parityOf(flags.control);
    // POSIX has no 1.5 stop bits.
    running->stopBits = (flags.control & CSTOPB) ? SLineSettings::StopBits::Two : SLineSettings::StopBits::One;
    if (flags.control & CRTSCTS)
        running->flowControl = SLineSettings::FlowControl::RtsCts;
    else if ((flags.input & IXON) && (flags.input & IXOFF))
        running->flowControl = SLineSettings::FlowControl::XonXoff;
    else
        running->flowControl = SLineSettings::FlowControl::None;
    return true;
}

ModemLines modemLines(Handle handle, int *lines, int *known, QString *error)
{
    int status = 0;
    if (::ioctl(handle, TIOCMGET, &status) != 0) {
        // The kernel's answer for a driver that keeps no modem lines, a
        // pseudo-terminal's among them.
        if (errno == ENOTTY)
            return ModemLines::NoModemLines;
        *error = qt_error_string(errno);
        return ModemLines::Failed;
    }
    const struct
    {
        int system;
        IKestrixLine::ControlLine line;
    } bits[] = {
        {TIOCM_DTR, IKestrixLine::Dtr}, {TIOCM_RTS, IKestrixLine::Rts}, {TIOCM_CTS, IKestrixLine::Cts},
        {TIOCM_DSR, IKestrixLine::Dsr}, {TIOCM_CAR, IKestrixLine::Dcd}, {TIOCM_RNG, IKestrixLine::Ri},
    };
    *lines = 0;
    for (const auto &bit : bits) {
        if (status & bit.system)
            *lines |= bit.line;
    }
    *known = IKestrixLine::Dtr | IKestrixLine::Rts | IKestrixLine::InputLines;
    return ModemLines::Read;
}

qint64 unsentBytes(Handle handle)
{
    int queued = 0;
    if (::ioctl(handle, TIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
}

bool ignoresBreak(Handle handle)
{
#if defined(Q_OS_LINUX)
    // A pseudo-terminal's slave (Unix 98: majors 136 to 143; the old BSD
    // kind: 3) has no break to send, and the kernel says it sent one.
    struct stat status
    {
    };
    if (::fstat(handle, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    const unsigned int deviceMajor = major(status.st_rdev);
    return (deviceMajor >= 136 && deviceMajor <= 143) || deviceMajor == 3;
#else
    Q_UNUSED(handle);
    return false;
#endif
}

bool lock(Handle handle)
{
    // The lock terminal programs take: on the open file, so that another
    // opening of the same device, by any program, is refused it.
    return ::flock(handle, LOCK_EX | LOCK_NB) == 0;
}

void unlock(Handle handle)
{
    ::flock(handle, LOCK_UN);
}

} // namespace PortLine
