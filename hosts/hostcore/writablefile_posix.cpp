// SPDX-License-Identifier: MIT
#include "writablefile.h"

#include "eventformat.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WritableFile {

namespace {

// Opens a run's output by descriptor, checks what was opened, and only then hands it to QFile. The
// checks use the descriptor rather than the path, so the file examined is the one emptied and
// written. A failed open is worded by whyNot() where it finds a reason, else from errno.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the open of path failed with error, as whyNot() words it where it can.
QString openFailure(const QString &path, Mode mode, const QString &appendOption, int error)
{
    // What a non-blocking open for writing gives on a pipe without a reader; whyNot() does not
    // look for pipes.
    if (error == ENXIO)
        return QStringLiteral("it is a pipe that no one reads");
    const QString rule = whyNot(path, mode, appendOption);
    if (!rule.isEmpty())
        return rule;
    if (error == ELOOP)
        return QStringLiteral("it is a symbolic link, which would be emptied: name that file itself");
    return systemReason(error);
}

} // namespace

bool open(QFile &file, const QString &path, Mode mode, const QString &appendOption, const QVector<SOtherFile> &others,
          QString *why)
{
    // Never emptied at the open: only once it is known what was opened. Not
    // blocking, so that a pipe that no one reads is a reason, not a hang.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (mode == Mode::Append ? O_APPEND : O_NOFOLLOW);
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (descriptor < 0) {
        *why = openFailure(path, mode, appendOption, errno);
        return false;
    }
    // The reason is made before this runs, so close() cannot change the errno it came from.
    const auto refuse = [&](const QString &reason) {
        ::close(descriptor);
        *why = reason;
        return false;
    };
    struct stat opened
    {
    };
    if (::fstat(descriptor, &opened) != 0)
        return refuse(systemReason(errno));
    if (S_ISREG(opened.st_mode)) {
        // Device and inode also match a file reached by another name or link. This must come
        // before ftruncate(), which would empty the other file.
        for (const SOtherFile &other : others) {
            struct stat seen
            {
            };
            if (::stat(QFile::encodeName(other.path).constData(), &seen) == 0 && seen.st_dev == opened.st_dev
                && seen.st_ino == opened.st_ino) {
                return refuse(QStringLiteral("it is the file of %1 too, %2: give each its own")
                                  .arg(other.name, EventFormat::quoted(other.path)));
            }
        }
        if (mode == Mode::Replace && ::ftruncate(descriptor, 0) != 0)
            return refuse(systemReason(errno));
    }
    // Only the open was not to block: left on, a full pipe would fail a write instead of making it
    // wait.
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    if (statusFlags < 0 || ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
        return refuse(systemReason(errno));
    const QIODevice::OpenMode openMode =
        QIODevice::WriteOnly | QIODevice::Unbuffered | (mode == Mode::Append ? QIODevice::Append : QIODevice::NotOpen);
    file.setFileName(path);
    // Once this succeeds, the QFile closes the descriptor.
    if (!file.open(descriptor, openMode, QFileDevice::AutoCloseHandle))
        return refuse(file.errorString());
    return true;
}

} // namespace WritableFile
