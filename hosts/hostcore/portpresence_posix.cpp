// SPDX-License-Identifier: MIT
#include "portpresence.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace PortPresence {

// Bare names are looked up under /dev/ (ttyUSB0 as /dev/ttyUSB0). stat() follows links, so the
// three numbers describe the node at the end, joined by colons to be compared as one string.
QString nodeIdentity(const QString &portName)
{
    const QString path = QDir::isAbsolutePath(portName) ? portName : QStringLiteral("/dev/") + portName;
    struct stat node
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &node) != 0)
        return QString();
    return QStringLiteral("%1:%2:%3")
        .arg(static_cast<quint64>(node.st_dev))
        .arg(static_cast<quint64>(node.st_ino))
        .arg(static_cast<quint64>(node.st_rdev));
}

} // namespace PortPresence
