// SPDX-License-Identifier: MIT
#ifndef SCOPEHELP_H
#define SCOPEHELP_H

#include <QString>

// What the scope's Help and About say, as rich text.
namespace ScopeHelp {

QString helpHtml();
// The versions, where the library was loaded from, and the licences.
QString aboutHtml(const QString &libraryPath);
// What --version prints: the version, the licence, the libraries built with.
QString versionText();

} // namespace ScopeHelp

#endif // SCOPEHELP_H
