// SPDX-License-Identifier: MIT
#ifndef PORTLINE_H
#define PORTLINE_H

#include <QSerialPort>
#include <QString>

#include <utility>

// What QSerialPort leaves out about an open line: the rate its driver really
// runs it at, and the advisory lock by which terminal programs (picocom,
// tio) claim a port. Used by the port after it opens and by a host that asks
// why a port did not open. Each call works on the open handle of a
// QSerialPort (QSerialPort::handle()), on the thread that uses that port.
//
// POSIX (portline_posix.cpp): the terminal attributes, and flock() on the
// descriptor. Windows (portline_win.cpp): the device control block; a COM
// port opened there is the opener's alone already, so the lock always holds.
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

// Why a port did not take the rate, in the words a host prints.
QString rateRefusal(qint32 asked, qint32 running);

// What the port checks once its line opened, in this order: that no other
// program holds it (the lock is then taken), and that the driver runs at the
// asked rate (*running, when given, says at what rate it does).
enum class Claim { Taken, HeldElsewhere, OtherRate };
Claim claim(Handle handle, qint32 asked, qint32 *running = nullptr);

} // namespace PortLine

#endif // PORTLINE_H
