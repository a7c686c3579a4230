// SPDX-License-Identifier: MIT
#include "portpresence.h"

#include <QDir>
#include <QFileInfo>

namespace PortPresence {

QString nodeIdentity(const QString &portName)
{
    // A COM port has no file, and is known by its name alone; a path (a
    // link to a port a tool keeps) by where it leads.
    if (!QDir::isAbsolutePath(portName))
        return QString();
    return QFileInfo(portName).canonicalFilePath();
}

} // namespace PortPresence
