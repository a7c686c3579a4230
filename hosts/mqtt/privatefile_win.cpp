// SPDX-License-Identifier: MIT
#include "privatefile.h"

namespace PrivateFile {

// Who may read a file on Windows is its access control list, which Qt's
// permissions do not show: it is left to the user's own profile folder,
// which others cannot read by default.
QString openToOthers(const QString &)
{
    return QString();
}

QString ownedByAnother(const QString &)
{
    return QString();
}

QString currentOwner()
{
    return QString();
}

} // namespace PrivateFile
