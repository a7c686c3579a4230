// SPDX-License-Identifier: MIT
#ifndef WRITABLEFILE_H
#define WRITABLEFILE_H

#include <QString>

// Whether a run can write its output to a file (replacing or appending to it,
// or making it), found without touching the file, so that a run that cannot
// start leaves an existing one as it was. The one rule for every file a host
// writes: the monitor's log and CSV file, and both hosts' captures.
namespace WritableFile {

enum class Mode { Replace, Append };

// Empty when it can; otherwise why not, in a few words ("it is a folder"),
// with any path in it safe to print. A symbolic link is never replaced:
// that would empty a file the user did not name, perhaps one another user
// pointed the link at; adding to it loses nothing. appendOption, when there
// is one, is how the user adds instead ("--log-append"), and that reason
// names it.
QString whyNot(const QString &path, Mode mode = Mode::Replace, const QString &appendOption = QString());

} // namespace WritableFile

#endif // WRITABLEFILE_H
