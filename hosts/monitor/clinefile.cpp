#include "clinefile.h"

#include "eventformat.h"

#include <QDir>
#include <QFileInfo>

CLineFile::CLineFile(const QString &what, const QString &path, Mode mode)
    : m_what(what)
    , m_path(path)
    , m_mode(mode)
    , m_file(path)
{
}

void CLineFile::setAppendOption(const QString &option)
{
    m_appendOption = option;
}

bool CLineFile::canOpen(QString *error) const
{
    const QFileInfo file(m_path);
    const QFileInfo folder(file.absolutePath());
    QString reason;
    if (file.isSymLink() && m_mode == Mode::Replace) {
        // Replacing it would empty a file the user did not name, perhaps
        // one that another user pointed the link at; adding to it loses
        // nothing.
        reason = QStringLiteral("it is a symbolic link to %1, which would be emptied: name that file itself%2")
                     .arg(EventFormat::quoted(file.symLinkTarget()),
                          m_appendOption.isEmpty() ? QString()
                                                   : QStringLiteral(", or add to it with %1").arg(m_appendOption));
    } else if (file.exists()) {
        if (file.isDir())
            reason = QStringLiteral("it is a folder");
        else if (!file.isWritable())
            reason = QStringLiteral("it is not writable");
    } else if (!folder.isDir()) {
        reason = QStringLiteral("there is no folder %1")
                     .arg(EventFormat::printable(QDir::toNativeSeparators(folder.filePath())));
    } else if (!folder.isWritable()) {
        reason = QStringLiteral("the folder is not writable");
    }
    if (reason.isEmpty())
        return true;
    *error = QStringLiteral("cannot write %1 %2: %3").arg(m_what, EventFormat::printable(m_path), reason);
    return false;
}

bool CLineFile::open(QString *error)
{
    if (m_file.isOpen())
        return true;
    // Looked at again: the start of a run takes a while.
    if (!canOpen(error))
        return false;
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Text | (m_mode == Mode::Append ? QIODevice::Append : QIODevice::Truncate);
    if (!m_file.open(mode)) {
        *error = failure();
        return false;
    }
    const QByteArray held = m_held;
    m_held.clear();
    if (!held.isEmpty() && m_file.write(held) != held.size())
        m_failed = true;
    return true;
}

void CLineFile::writeLine(const QByteArray &line)
{
    const QByteArray bytes = line + '\n';
    if (!m_file.isOpen()) {
        m_held += bytes;
        return;
    }
    if (!m_failed && m_file.write(bytes) != bytes.size())
        m_failed = true;
}

bool CLineFile::flush(QString *error)
{
    if (m_file.isOpen() && !m_failed && !m_file.flush())
        m_failed = true;
    if (!m_failed)
        return true;
    *error = failure();
    return false;
}

QString CLineFile::failure() const
{
    return QStringLiteral("cannot write %1 %2: %3")
        .arg(m_what, EventFormat::printable(m_path), EventFormat::printable(m_file.errorString()));
}
