// SPDX-License-Identifier: MIT
#ifndef LICENCETEXT_H
#define LICENCETEXT_H

#include <QString>

// What a host of ours says of its licence and of the libraries it is built
// with, in --version and the scope's About box: one wording for both hosts.
// Plain text; HTML escapes it itself.
namespace LicenceText {

// "Copyright (c) 2026 the Kestrix developers. Kestrix is free software under
// the MIT licence (SPDX: MIT); the LICENSE file, or /usr/share/doc/PROGRAM/
// copyright where it is installed from its package, holds it and the
// licences of the libraries it is built with."
QString kestrix(const QString &program);

// "Qt 5.15.8 (running on Qt 5.15.8), under the GNU Lesser General Public
// License version 3 (LGPL-3.0)".
QString qt();

// "libmosquitto, under the Eclipse Public License 2.0 or the Eclipse
// Distribution License 1.0 (EPL-2.0 or EDL-1.0)".
QString mosquitto();

// "Qwt 6.1.4, under the Qwt License 1.0: the GNU Lesser General Public
// License version 2.1 with exceptions for subclassed widgets and static
// linking (LGPL-2.1 with the Qwt exceptions)", of the version given.
QString qwt(const QString &version);

} // namespace LicenceText

#endif // LICENCETEXT_H
