// SPDX-License-Identifier: MIT
#include "fileidentity.h"

#include <QDir>
#include <QFileInfo>

namespace FileIdentity {

QString resolved(const QString &path)
{
    QFileInfo file(path);
    // A link whose target is not there yet: that target is what a write makes.
    for (int hops = 0; file.isSymLink() && !file.exists() && hops < 40; ++hops)
        file.setFile(file.symLinkTarget());
    if (file.exists())
        return file.canonicalFilePath();
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? file.absoluteFilePath() : QDir(folder).filePath(file.fileName());
}

} // namespace FileIdentity
