// SPDX-License-Identifier: MIT
#include "fileidentity.h"

#include <QFile>

#include <sys/stat.h>

namespace FileIdentity {

bool same(const QString &a, const QString &b)
{
    // Two files that exist are one when they have one device and inode,
    // which sees hard links too.
    struct stat first
    {
    };
    struct stat second
    {
    };
    if (::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0) {
        // A device or a pipe (/dev/null) is no file that two writers would
        // spoil for each other.
        if (!S_ISREG(first.st_mode) || !S_ISREG(second.st_mode))
            return false;
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    return resolved(a) == resolved(b);
}

} // namespace FileIdentity
