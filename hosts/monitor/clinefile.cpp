// SPDX-License-Identifier: MIT
#include "clinefile.h"

#include "eventformat.h"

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
    const QString reason = WritableFile::whyNot(m_path, m_mode, m_appendOption);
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
