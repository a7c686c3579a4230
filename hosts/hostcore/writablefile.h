#ifndef WRITABLEFILE_H
#define WRITABLEFILE_H

#include <QString>

// Whether a run can write its output to a file (replacing or appending to it,
// or making it), found without touching the file, so that a run that cannot
// start leaves an existing one as it was.
namespace WritableFile {

// Empty when it can; otherwise why not, in a few words ("it is a folder").
QString whyNot(const QString &path);

} // namespace WritableFile

#endif // WRITABLEFILE_H
