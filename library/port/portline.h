// SPDX-License-Identifier: MIT
#ifndef PORTLINE_H
#define PORTLINE_H

#include <kestrix/ikestrixline.h>

#include <QSerialPort>
#include <QString>

#include <utility>

// What QSerialPort leaves out about an open line: the rate and the framing
// its driver really runs it at, its control lines with the reason when it
// has none, whether it ignores a break, and the advisory lock by which
// terminal programs (picocom, tio) claim a port. Used by the port after it opens and by a host that asks
// why a port did not open. Each call works on the open handle of a
// QSerialPort (QSerialPort::handle()), on the thread that uses that port.
//
// POSIX (portline_posix.cpp): the terminal attributes, the modem-line
// ioctls, the device number of a pseudo-terminal, and flock() on the
// descriptor. Windows (portline_win.cpp): the device control block and the
// modem status; a COM port opened there is the opener's alone already, so
// the lock always holds.
namespace PortLine {

// QSerialPort::handle()'s type (a descriptor on POSIX, a HANDLE on Windows),
// whose own name QSerialPort keeps private.
using Handle = decltype(std::declval<const QSerialPort &>().handle());

// The rate could not be read back.
constexpr qint32 UnknownBaudRate = -1;

// The output rate the driver reports for the open line; UnknownBaudRate when
// it does not say.
qint32 runningBaudRate(Handle handle);

// Takes the port for this program: false when another program holds it.
bool lock(Handle handle);
// Lets go of what lock() took; closing the port lets go as well.
void unlock(Handle handle);

// Whether a line running at running serves one asked to run at asked. A
// driver that rounds the rate to what its divider makes reports the rounded
// one; within 2 % (which the far end's receiver tolerates, and within which
// the kernel itself calls rates alike) the rate is taken as set. A rate that
// cannot be read back is not held against the port.
bool runsAtAskedRate(qint32 asked, qint32 running);

// Why a port did not take the rate, in the words a host prints; a remote
// port (one across the network) is called so.
QString rateRefusal(qint32 asked, qint32 running, bool remote = false);

// What the port checks once its line opened, in this order: that no other
// program holds it (the lock is then taken), and that the driver runs at the
// asked rate (*running, when given, says at what rate it does).
enum class Claim { Taken, HeldElsewhere, OtherRate };
Claim claim(Handle handle, qint32 asked, qint32 *running = nullptr);

// The framing the driver reports for the open line, at *running; false
// when it does not say.
bool runningLine(Handle handle, SLineSettings *running);

// The control lines of the open line, as IKestrixLine::ControlLine bits.
// Read: *lines holds them, *known says which of them the system reports (a
// system that does not report the outputs DTR and RTS leaves them to the
// caller, who set them). NoModemLines: the port has none (a
// pseudo-terminal). Failed: the system did not say; *error says why.
enum class ModemLines { Read, NoModemLines, Failed };
ModemLines modemLines(Handle handle, int *lines, int *known, QString *error);

// Bytes the driver holds that have not gone out on the line yet; -1 when
// it does not say.
qint64 unsentBytes(Handle handle);

// Whether the port's driver ignores a break while saying it sent one (a
// pseudo-terminal: there is no line to hold low).
bool ignoresBreak(Handle handle);

// Why the line does not run as asked, in the words a host prints, naming
// the first setting that differs: "the port does not take 7 data bits (it
// runs at 8)", "the remote port does not take ..." for a remote one. Empty
// when running is asked.
QString lineRefusal(const SLineSettings &asked, const SLineSettings &running, bool remote = false);
QString noModemLines();
QString breakIgnored();

// A setting as those words give it: "7 data bits", "even parity", "1.5 stop
// bits", "RTS/CTS flow control", and a line's name, "DTR".
QString describeDataBits(qint32 dataBits);
QString describeParity(SLineSettings::Parity parity);
QString describeStopBits(SLineSettings::StopBits stopBits);
QString describeFlowControl(SLineSettings::FlowControl flowControl);
QString lineName(IKestrixLine::ControlLine line);

} // namespace PortLine

#endif // PORTLINE_H
