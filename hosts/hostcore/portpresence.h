// SPDX-License-Identifier: MIT
#ifndef PORTPRESENCE_H
#define PORTPRESENCE_H

#include <QString>
#include <QVector>

namespace PortPresence {

// True while the system shows the port: a path (a device node, a
// pseudo-terminal, a link to either) exists, or a name such as COM3 is among
// the machine's serial ports. A network port (rfc2217://, tcp://) always
// counts as there: only opening it tells.
bool isPresent(const QString &portName);

// Why the port cannot be opened at this baud rate, in a few words, found by
// trying it with Qt's serial port and reading the line as the library's port
// does (its lock, its rate): for a host whose tool gives no reason.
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
