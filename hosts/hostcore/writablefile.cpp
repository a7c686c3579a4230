#include "writablefile.h"

#include <QDir>
#include <QFileInfo>

namespace WritableFile {

QString whyNot(const QString &path)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (file.exists()) {
        if (file.isDir())
            return QStringLiteral("it is a folder");
        if (!file.isWritable())
            return QStringLiteral("it is not writable");
    } else if (!folder.isDir()) {
        return QStringLiteral("there is no folder %1").arg(QDir::toNativeSeparators(folder.filePath()));
    } else if (!folder.isWritable()) {
        return QStringLiteral("the folder is not writable");
    }
    return QString();
}

} // namespace WritableFile
