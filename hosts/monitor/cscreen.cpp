// SPDX-License-Identifier: MIT
#include "cscreen.h"

#include "eventformat.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int UnknownColumns = 80;
// What is collected before it is handed to the system anyway.
constexpr int PendingLimit = 1 << 16;
const QString Prompt = QStringLiteral("> ");
const QString Gap = QStringLiteral("   ");

} // namespace

CScreen::CScreen(std::FILE *out, bool bottomLine, Columns columns)
    : m_out(out)
    , m_bottomLine(bottomLine)
    , m_columns(std::move(columns))
{
    // Kept when emptied: a flooded line's frames are a line each.
    m_pending.reserve(PendingLimit);
}

QString CScreen::fit(const QString &status, const QString &typed, int columns)
{
    // One column stays free: a line that fills the last one leaves the
    // cursor waiting to wrap on some terminals.
    const int room = qMax(1, (columns > 0 ? columns : UnknownColumns) - 1);
    if (typed.isEmpty())
        return status.left(room);
    const QString input = Prompt + typed;
    if (input.size() >= room)
        return input.right(room);
    // With 20 columns and "abc" typed, room is 19 and the input takes 5, so after the gap of 3 the
    // status keeps 11 characters.
    const int statusRoom = room - input.size() - Gap.size();
    return statusRoom > 0 ? status.left(statusRoom) + Gap + input : input;
}

int CScreen::columns() const
{
    const int columns = m_columns ? m_columns() : 0;
    return columns > 0 ? columns : UnknownColumns;
}

void CScreen::writeLine(const QByteArray &line)
{
    erase();
    put(line);
    put(QByteArrayLiteral("\n"));
}

void CScreen::setStatus(const QString &status)
{
    m_status = status;
}

void CScreen::setTyped(const QString &typed)
{
    m_typed = EventFormat::printable(typed);
}

bool CScreen::flush(QString *error)
{
    if (m_bottomLine) {
        const int width = columns();
        const QString line = fit(m_status, m_typed, width);
        if (m_isShown && (line != m_shown || width != m_shownAtColumns))
            erase();
        if (!m_isShown && !line.isEmpty()) {
            put(line.toUtf8());
            m_shown = line;
            m_shownAtColumns = width;
            m_isShown = true;
        }
    }
    writePending();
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
    m_status.clear();
    m_typed.clear();
}

void CScreen::erase()
{
    if (!m_isShown)
        return;
    // A terminal that got narrower has wrapped the line over several rows
    // (tmux, VTE, Windows Terminal reflow it), and the cursor is on the last.
    const int width = columns();
    // Rounded up: 79 characters on a terminal now 40 wide fill 2 rows, so the cursor goes up 1
    // before clearing downwards.
    const int rows = qMax(1, static_cast<int>((m_shown.size() + width - 1) / width));
    QByteArray erase = "\r";
    if (rows > 1)
        erase += "\033[" + QByteArray::number(rows - 1) + 'A';
    erase += "\033[J";
    put(erase);
    m_isShown = false;
}

void CScreen::put(const QByteArray &bytes)
{
    if (m_error)
        return;
    m_pending.append(bytes);
    if (m_pending.size() >= PendingLimit)
        writePending();
}

void CScreen::writePending()
{
    if (m_error || m_pending.isEmpty())
        return;
    errno = 0;
    if (std::fwrite(m_pending.constData(), 1, static_cast<size_t>(m_pending.size()), m_out)
        != static_cast<size_t>(m_pending.size()))
        m_error = errno ? errno : EIO;
    m_pending.truncate(0);
}
