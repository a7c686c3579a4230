#include "cscreen.h"

#include <cerrno>
#include <cstring>

namespace {

const QByteArray EraseLine = "\r\033[K";

} // namespace

CScreen::CScreen(std::FILE *out, bool bottomLine)
    : m_out(out)
    , m_bottomLine(bottomLine)
{
}

void CScreen::writeLine(const QByteArray &line)
{
    erase();
    put(line + '\n');
}

void CScreen::setBottomLine(const QString &text)
{
    if (!m_bottomLine || text == m_bottom)
        return;
    erase();
    m_bottom = text;
}

bool CScreen::flush(QString *error)
{
    if (m_bottomLine && !m_bottomShown && !m_bottom.isEmpty()) {
        put(m_bottom.toUtf8());
        m_bottomShown = true;
    }
    if (!m_error && std::fflush(m_out) != 0)
        m_error = errno ? errno : EIO;
    if (!m_error)
        return true;
    *error = QStringLiteral("cannot write to standard output: %1").arg(QString::fromLocal8Bit(std::strerror(m_error)));
    return false;
}

void CScreen::eraseBottomLine()
{
    erase();
    m_bottom.clear();
}

void CScreen::erase()
{
    if (!m_bottomShown)
        return;
    put(EraseLine);
    m_bottomShown = false;
}

void CScreen::put(const QByteArray &bytes)
{
    if (m_error)
        return;
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out) != static_cast<size_t>(bytes.size()))
        m_error = errno ? errno : EIO;
}
