// SPDX-License-Identifier: MIT
#ifndef PRIVATEFILE_H
#define PRIVATEFILE_H

#include <QString>

// Whether a file that holds a secret is its owner's alone, as ssh asks of a
// private key. Each platform its own file.
namespace PrivateFile {

// How other users of the machine may read or change the file at path
// ("mode 0644"); empty when only its owner may, or when it cannot be told.
QString openToOthers(const QString &path);

} // namespace PrivateFile

#endif // PRIVATEFILE_H
