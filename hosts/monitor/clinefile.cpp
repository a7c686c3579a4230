// SPDX-License-Identifier: MIT
#include "clinefile.h"

#include "eventformat.h"
#include "wholewrite.h"

// Gathers lines in memory and writes them out together at flush(), tracking the file's size so
// that a half-written line can be cut off. Lines added before open() wait in the buffer for the
// first flush after it. The first failed write is kept for good: later lines are dropped, and each
// later flush() gives the same reason.
CLineFile::CLineFile(const QString &what, const QString &path, Mode mode)
    : m_what(what)
    , m_path(path)
    , m_mode(mode)
{
}

void CLineFile::setAppendOption(const QString &option)
{
    m_appendOption = option;
}

void CLineFile::setOthers(const QVector<WritableFile::SOtherFile> &others)
{
    m_others = others;
}

bool CLineFile::canOpen(QString *error) const
{
    const QString reason = WritableFile::whyNot(m_path, m_mode, m_appendOption);
    if (reason.isEmpty())
        return true;
    *error = failure(reason);
    return false;
}

bool CLineFile::open(QString *error)
{
    if (m_file.isOpen())
        return true;
    QString reason;
    if (!WritableFile::open(m_file, m_path, m_mode, m_appendOption, m_others, &reason)) {
        *error = failure(reason);
        return false;
    }
    // A pipe or the like has no size to cut back to; -1 turns that off.
    m_size = m_file.isSequential() ? -1 : m_file.size();
    return true;
}

void CLineFile::writeLine(const QByteArray &line)
{
    if (!m_failure.isEmpty())
        return;
    m_buffer += line;
    m_buffer += '\n';
}

bool CLineFile::flush(QString *error)
{
    if (m_failure.isEmpty() && m_file.isOpen() && !m_buffer.isEmpty()) {
        qint64 written = 0;
        QString why;
        if (WholeWrite::write(m_file, m_buffer.constData(), m_buffer.size(), &written, &why)) {
            if (m_size >= 0)
                m_size += written;
        } else {
            m_failure = failure(why);
            // The lines that went whole stay; a piece of the next is cut off,
            // unless another program appended to the file meanwhile.
            const qint64 whole = written > 0 ? m_buffer.lastIndexOf('\n', static_cast<int>(written) - 1) + 1 : 0;
            // With "ab\ncd\n" and 4 bytes written, the last newline that went out is at index 2,
            // so whole is 3 and the "c" is cut.
            if (m_size >= 0 && m_file.size() == m_size + written)
                WholeWrite::cutBack(m_file, m_size + whole);
        }
        // Emptied after a failure too: what did not go out is not tried again.
        m_buffer.clear();
    }
    if (m_failure.isEmpty())
        return true;
    *error = m_failure;
    return false;
}

QString CLineFile::failure(const QString &reason) const
{
    return QStringLiteral("cannot write %1 %2: %3").arg(m_what, EventFormat::printable(m_path), reason);
}
