#include "cstdinlines.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

CStdinLines::CStdinLines(QObject *parent)
    : QObject(parent)
{
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        return;     // started with standard input closed
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
}

void CStdinLines::readAvailable()
{
    // The notifier says there is something, so one read does not block.
    // Standard input stays blocking: it may be a terminal shared with the shell.
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
        m_notifier->setEnabled(false);
        if (!m_partial.trimmed().isEmpty())
            emit line(QString::fromLocal8Bit(m_partial));
        m_partial.clear();
        return;
    }
    m_partial.append(chunk, static_cast<int>(n));
    int end = 0;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QByteArray text = m_partial.left(end);
        m_partial.remove(0, end + 1);
        if (!text.trimmed().isEmpty())
            emit line(QString::fromLocal8Bit(text));
    }
}
