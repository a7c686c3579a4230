// SPDX-License-Identifier: MIT
#ifndef FILEIDENTITY_H
#define FILEIDENTITY_H

#include <QString>

// Whether two paths name one file: through symbolic links, and where the
// system tells, through hard links. A path whose file does not exist yet
// names the file it would make. A device or a pipe is never the same file as
// another path: writing /dev/null twice spoils nothing. Each platform its own
// file.
namespace FileIdentity {

bool same(const QString &a, const QString &b);

// The path with its links resolved, as far as they exist; for comparing.
QString resolved(const QString &path);

} // namespace FileIdentity

#endif // FILEIDENTITY_H
