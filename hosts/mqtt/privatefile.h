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

// Whose the file is when it is neither this process's user's nor root's
// ("uid 1000"), as ssh refuses a key of another's; empty when it is, or
// when it cannot be told.
QString ownedByAnother(const QString &path);
// This process's user, as chown takes it ("1000"); empty where there is none.
QString currentOwner();

} // namespace PrivateFile

#endif // PRIVATEFILE_H
