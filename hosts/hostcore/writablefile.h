// SPDX-License-Identifier: MIT
#ifndef WRITABLEFILE_H
#define WRITABLEFILE_H

#include <QString>
#include <QVector>

class QFile;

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

// Another file of the same run, which the one opened must not be: by the
// option or the name that gives it ("--replay"), for the reason.
struct SOtherFile
{
    QString name;
    QString path;
};

// Opens path for writing, unbuffered (see WholeWrite), as whyNot() says it
// may be: in one go, so that nothing can swap the path for a link between a
// look and the open. Where the system allows (POSIX), a path to replace is
// opened without following a link and without emptying it, then what was
// opened is looked at: a regular file that is none of `others` is emptied
// (a device such as /dev/null, or a pipe, is written as it is), anything
// else is closed untouched. False with the reason, the file closed.
bool open(QFile &file, const QString &path, Mode mode, const QString &appendOption, const QVector<SOtherFile> &others,
          QString *why);

} // namespace WritableFile

#endif // WRITABLEFILE_H
