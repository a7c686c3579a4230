// SPDX-License-Identifier: MIT
#include "fileidentity.h"

namespace FileIdentity {

bool same(const QString &a, const QString &b)
{
    // Windows' file names do not tell case apart.
    return resolved(a).compare(resolved(b), Qt::CaseInsensitive) == 0;
}

} // namespace FileIdentity
