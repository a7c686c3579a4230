#include "cstdinlines.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

CStdinLines::CStdinLines(bool keys, QObject *parent)
    : QObject(parent)
{
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        return;     // started with standard input closed
    if (keys) {
        m_keyMode = std::make_unique<Terminal::CKeyMode>();
        if (!m_keyMode->isActive())
            m_keyMode.reset();
    }
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
}

CStdinLines::~CStdinLines() = default;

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
    const QByteArray bytes(chunk, static_cast<int>(n));
    if (m_keyMode)
        takeKeys(bytes);
    else
        takeLines(bytes);
}

void CStdinLines::takeLines(const QByteArray &bytes)
{
    m_partial.append(bytes);
    int start = 0;
    int end = 0;
    while ((end = m_partial.indexOf('\n', start)) >= 0) {
        const QByteArray text = m_partial.mid(start, end - start);
        start = end + 1;
        if (!text.trimmed().isEmpty())
            emit line(QString::fromLocal8Bit(text));
    }
    m_partial.remove(0, start);
}

void CStdinLines::takeKeys(const QByteArray &bytes)
{
    const QString before = m_editor.text();
    for (const QString &typed : m_editor.feed(bytes))
        emit line(typed);
    if (m_editor.text() != before)
        emit typing(m_editor.text());
}
