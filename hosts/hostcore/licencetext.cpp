// SPDX-License-Identifier: MIT
#include "licencetext.h"

namespace LicenceText {

QString kestrix(const QString &program)
{
    return QStringLiteral("Copyright (c) 2026 the Kestrix developers. Kestrix is free software under the MIT "
                          "licence (SPDX: MIT); the LICENSE file, or /usr/share/doc/%1/copyright where it is "
                          "installed from its package, holds it and the licences of the libraries it is built "
                          "with.")
        .arg(program);
}

QString qt()
{
    // The first number is fixed when the host is compiled, the second asked of the Qt library
    // loaded at run time, so the two can differ.
    return QStringLiteral("Qt %1 (running on Qt %2), under the GNU Lesser General Public License version 3 "
                          "(LGPL-3.0)")
        .arg(QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()));
}

QString mosquitto()
{
    return QStringLiteral("libmosquitto, under the Eclipse Public License 2.0 or the Eclipse Distribution "
                          "License 1.0 (EPL-2.0 or EDL-1.0)");
}

// The caller passes the version in, which keeps this code free of Qwt's headers.
QString qwt(const QString &version)
{
    return QStringLiteral("Qwt %1, under the Qwt License 1.0: the GNU Lesser General Public License version 2.1 "
                          "with exceptions for subclassed widgets and static linking (LGPL-2.1 with the Qwt "
                          "exceptions; Uwe Rathmann, Josef Wilgen and others)")
        .arg(version);
}

} // namespace LicenceText
