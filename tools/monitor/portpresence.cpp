/*
 * Answers two questions about serial ports: whether a given one is there now, and what the machine
 * has to offer. Both ask the system afresh on every call and keep no state, so a port plugged in
 * or pulled out shows up in the next call.
 */
#include "portpresence.h"

#include "eventformat.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace PortPresence {

bool isPresent(const QString &portName)
{
    if (QDir::isAbsolutePath(portName))
        return QFileInfo::exists(portName);     // follows links: a dangling one is gone
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        // Either spelling matches, the short name or the full system location, but only exactly,
        // case included.
        if (port.portName() == portName || port.systemLocation() == portName)
            return true;
    }
    return false;
}

QStringList describePorts()
{
    QStringList lines;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        QStringList about;
        for (const QString &part : {port.description(), port.manufacturer(), port.serialNumber()}) {
            if (!part.isEmpty())
                about.append(part);
        }
        // Both ids are needed for the pair; each is padded to four hex digits, so 0x12 and 0xab
        // give "USB 0012:00ab".
        if (port.hasVendorIdentifier() && port.hasProductIdentifier()) {
            about.append(QStringLiteral("USB %1:%2")
                             .arg(port.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                             .arg(port.productIdentifier(), 4, 16, QLatin1Char('0')));
        }
        // The strings come from the device itself (USB descriptors).
        lines.append(EventFormat::printable(QStringLiteral("%1  %2").arg(port.systemLocation(), about.join(QStringLiteral(", ")))).trimmed());
    }
    return lines;
}

} // namespace PortPresence
