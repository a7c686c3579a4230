// SPDX-License-Identifier: MIT
#include "portpresence.h"

#include "eventformat.h"

#include <kestrixwire/networkportname.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QStringList>

namespace PortPresence {

namespace {

bool hasPathSeparator(const QString &name)
{
    if (name.contains(QLatin1Char('/')))
        return true;
#ifdef Q_OS_WIN
    return name.contains(QLatin1Char('\\'));
#else
    return false;
#endif
}

// Where the system keeps a bare name's device node; empty where ports have
// no files (COM3).
QString systemNode(const QString &bareName)
{
#ifdef Q_OS_WIN
    Q_UNUSED(bareName);
    return QString();
#else
    return QStringLiteral("/dev/") + bareName;
#endif
}

bool inSystemList(const QString &portName)
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        if (port.portName() == portName || port.systemLocation() == portName)
            return true;
    }
    return false;
}

} // namespace

QString resolved(const QString &portName)
{
    if (portName.isEmpty() || QDir::isAbsolutePath(portName) || SNetworkPortName::isNetworkName(portName))
        return portName;
    const QString node = systemNode(portName);
    const bool path =
        hasPathSeparator(portName)
        || (QFileInfo::exists(portName) && !(node.isEmpty() ? inSystemList(portName) : QFileInfo::exists(node)));
    // Cleaned, links kept: a link that udev or socat keep is followed by the session.
    return path ? QDir::cleanPath(QDir::current().absoluteFilePath(portName)) : portName;
}

bool isPresent(const QString &portName)
{
    // A port across the network shows only by connecting to it, which is
    // the opening itself: it counts as there, and the opening says the rest.
    if (SNetworkPortName::isNetworkName(portName))
        return true;
    if (QDir::isAbsolutePath(portName))
        return QFileInfo::exists(portName); // follows links: a dangling one is gone
    const QString node = systemNode(portName);
    return node.isEmpty() ? inSystemList(portName) : QFileInfo::exists(node);
}

namespace {

// The device node behind a port name: the name itself when it is a path, or
// what the machine's list says (ttyUSB0 is /dev/ttyUSB0); empty for a name
// with no file behind it (COM3).
QString systemLocation(const QString &portName)
{
    if (QDir::isAbsolutePath(portName))
        return portName;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        if (port.portName() == portName)
            return port.systemLocation();
    }
    return QString();
}

} // namespace

QString whyNotOpen(const QString &portName, qint32 baudRate)
{
    // The library says why a network port did not open; one that does not
    // is not second-guessed with a serial port of that name.
    if (SNetworkPortName::isNetworkName(portName))
        return QStringLiteral("the library could not connect to it");
    // Qt would say "No such file or directory", or nothing clearer.
    if (!isPresent(portName))
        return QStringLiteral("there is no such port");
    QSerialPort port(portName);
    port.setBaudRate(baudRate);
    // What the library's port refuses on a line that opens (a port another
    // program holds, a rate the driver does not make) the tool says itself.
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        return QStringLiteral("the library could not open it");
    }
    // Qt locks a port before it opens it and reports a lock it cannot take as
    // a permission error, whether another program holds the port or the name
    // is no file at all; Windows says the same of a port in use.
    if (port.error() == QSerialPort::PermissionError) {
        const QString location = systemLocation(portName);
        const QFileInfo node(location);
        if (location.isEmpty() || (node.isReadable() && node.isWritable()))
            return QStringLiteral("the port is in use by another program");
    }
    return port.errorString();
}

QVector<SPortDescription> availablePorts()
{
    QVector<SPortDescription> described;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        SPortDescription description;
        description.location = port.systemLocation();
        description.description = port.description();
        description.manufacturer = port.manufacturer();
        description.serialNumber = port.serialNumber();
        if (port.hasVendorIdentifier() && port.hasProductIdentifier()) {
            description.vendorId = port.vendorIdentifier();
            description.productId = port.productIdentifier();
        }
        described.append(description);
    }
    return described;
}

QString text(const SPortDescription &port)
{
    QStringList about;
    for (const QString &part : {port.description, port.manufacturer, port.serialNumber}) {
        if (!part.isEmpty())
            about.append(part);
    }
    if (port.vendorId >= 0) {
        about.append(QStringLiteral("USB %1:%2")
                         .arg(port.vendorId, 4, 16, QLatin1Char('0'))
                         .arg(port.productId, 4, 16, QLatin1Char('0')));
    }
    const QString line =
        about.isEmpty() ? port.location : port.location + QStringLiteral("  ") + about.join(QStringLiteral(", "));
    return EventFormat::printable(line);
}

QString json(const SPortDescription &port)
{
    QJsonObject object {{QStringLiteral("port"), port.location}};
    const auto addText = [&object](const char *key, const QString &value) {
        if (!value.isEmpty())
            object.insert(QLatin1String(key), value);
    };
    addText("description", port.description);
    addText("manufacturer", port.manufacturer);
    addText("serialNumber", port.serialNumber);
    if (port.vendorId >= 0) {
        object.insert(QStringLiteral("vendorId"), port.vendorId);
        object.insert(QStringLiteral("productId"), port.productId);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace PortPresence
