#ifndef PORTPRESENCE_H
#define PORTPRESENCE_H

#include <QString>
#include <QStringList>

namespace PortPresence {

// True while the system shows the port: a path (a device node, a
// pseudo-terminal, a link to either) exists, or a name such as COM3 is among
// the machine's serial ports.
bool isPresent(const QString &portName);

// The machine's serial ports, one line each: location, then what the system
// says about it (description, maker, serial number, USB ids), made safe to print.
QStringList describePorts();

} // namespace PortPresence

#endif // PORTPRESENCE_H
