// SPDX-License-Identifier: MIT
#include "writablefile.h"

#include "eventformat.h"
#include "fileidentity.h"

#include <QFile>

namespace WritableFile {

bool open(QFile &file, const QString &path, Mode mode, const QString &appendOption, const QVector<SOtherFile> &others,
          QString *why)
{
    // Windows opens no file without following a link; making a link there
    // takes a privilege few users have.
    *why = whyNot(path, mode, appendOption);
    if (!why->isEmpty())
        return false;
    for (const SOtherFile &other : others) {
        if (FileIdentity::same(path, other.path)) {
            *why = QStringLiteral("it is the file of %1 too, %2: give each its own")
                       .arg(other.name, EventFormat::quoted(other.path));
            return false;
        }
    }
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered
                  | (mode == Mode::Append ? QIODevice::Append : QIODevice::Truncate)))
        return true;
    *why = file.errorString();
    return false;
}

} // namespace WritableFile
