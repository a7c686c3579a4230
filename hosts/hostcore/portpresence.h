// SPDX-License-Identifier: MIT
#ifndef PORTPRESENCE_H
#define PORTPRESENCE_H

#include <QString>
#include <QVector>

namespace PortPresence {

// The port a user named, as picocom and tio take it: a name with a path
// separator in it (./dev/ttyX, dev/ttyX, ../ttyX), or a bare name that is a
// file in the working directory and no device of the system's, is a path
// from the working directory, made absolute (links kept, for the session to
// follow); any other name is the system's (ttyUSB0 is /dev/ttyUSB0, COM3).
// A network port's name (rfc2217://, tcp://) is kept as it is.
QString resolved(const QString &portName);

// True while the system shows the port: a path (a device node, a
// pseudo-terminal, a link to either) exists, or a bare name names a device
// node of the system's (ttyUSB0, /dev/ttyUSB0) or, where ports have no
// files (COM3), is among the machine's serial ports. Pseudo-terminals and
// links are in no list of the machine's ports. A network port (rfc2217://,
// tcp://) always counts as there: only opening it tells.
bool isPresent(const QString &portName);

// What the port's name stands for now, through links: the node's identity
// (its device, inode and device number), so that a link pointed at another
// device, or a node made again for a device plugged in again, differs from
// what was opened. Empty where the name has no file behind it (COM3), or
// none now. Each platform its own file.
QString nodeIdentity(const QString &portName);

// Why the port cannot be opened at this baud rate, in a few words, found by
// trying it with Qt's serial port: for a host whose tool gave no reason
// (IKestrixLine::lineError names what the tool refused on a line that opened,
// another program's lock or a rate the driver does not make).
QString whyNotOpen(const QString &portName, qint32 baudRate);

// One serial port of the machine, as the system describes it. The strings
// other than the location come from the device itself (USB descriptors).
struct SPortDescription
{
    QString location; // what --port takes
    QString description;
    QString manufacturer;
    QString serialNumber;
    int vendorId = -1; // USB ids, -1 when there are none
    int productId = -1;
};

QVector<SPortDescription> availablePorts();

// One line of text, with control characters made safe to print; or one
// compact JSON object.
QString text(const SPortDescription &port);
QString json(const SPortDescription &port);

} // namespace PortPresence

#endif // PORTPRESENCE_H
