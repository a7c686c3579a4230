// SPDX-License-Identifier: MIT
#include "privatefile.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFile {

// Judges a file by its stat: openToOthers() by the permission bits and ownedByAnother() by the
// owning user. An empty string stands for no complaint and for a stat that fails alike.
QString openToOthers(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    // Any access for the group or the others, as ssh refuses it.
    const unsigned mode = status.st_mode & 07777u;
    if ((mode & 077u) == 0)
        return QString();
    // Octal, padded to four digits: 0640 leaves 040 under the mask and gives "mode 0640".
    return QStringLiteral("mode %1").arg(mode, 4, 8, QLatin1Char('0'));
}

QString ownedByAnother(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    if (status.st_uid == ::geteuid() || status.st_uid == 0)
        return QString();
    return QStringLiteral("uid %1").arg(status.st_uid);
}

QString currentOwner()
{
    return QString::number(::geteuid());
}

} // namespace PrivateFile
