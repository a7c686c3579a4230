// SPDX-License-Identifier: MIT
#include "writablefile.h"

#include "eventformat.h"

#include <QDir>
#include <QFileInfo>

namespace WritableFile {

// Returns the first reason that applies, from the link to the folder. An existing path is judged
// by itself, a new one by the folder it would be made in. The answer holds only for the moment of
// the look.
QString whyNot(const QString &path, Mode mode, const QString &appendOption)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    // Asked before exists(), which follows links: a link to nothing would otherwise pass for a new
    // file.
    if (file.isSymLink() && mode == Mode::Replace) {
        return QStringLiteral("it is a symbolic link to %1, which would be emptied: name that file itself%2")
            .arg(EventFormat::quoted(file.symLinkTarget()),
                 appendOption.isEmpty() ? QString() : QStringLiteral(", or add to it with %1").arg(appendOption));
    }
    if (file.exists()) {
        if (file.isDir())
            return QStringLiteral("it is a folder");
        if (!file.isWritable())
            return QStringLiteral("it is not writable");
    } else if (!folder.isDir()) {
        return QStringLiteral("there is no folder %1")
            .arg(EventFormat::printable(QDir::toNativeSeparators(folder.filePath())));
    } else if (!folder.isWritable()) {
        return QStringLiteral("the folder is not writable");
    }
    return QString();
}

} // namespace WritableFile
