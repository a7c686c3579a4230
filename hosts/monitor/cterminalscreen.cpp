// SPDX-License-Identifier: MIT
#include "cterminalscreen.h"

#include <cerrno>
#include <cstring>

namespace {

// A sequence cut off by the end of a read is shown as it is once its rest
// has not come for this long.
constexpr int SequenceWaitMs = 100;
// The status waits no longer than this for the device to restore a cursor
// it saved.
constexpr int SavedCursorWaitMs = 1000;
// The device's bytes are made into the screen's this many at a time, and
// what they made is written out once it is this much.
constexpr int SliceBytes = 4096;
constexpr int WriteOutBytes = 1 << 16;
// Fewer rows than this leave no room for a status row.
constexpr int MinRowsForStatus = 3;

const QByteArray SaveCursor = QByteArrayLiteral("\0337");
const QByteArray RestoreCursor = QByteArrayLiteral("\0338");

} // namespace

CTerminalScreen::CTerminalScreen(std::FILE *out, bool controls, bool terminal, Size rows, Size columns, QObject *parent)
    : QObject(parent)
    , m_out(out)
    , m_controls(controls)
    , m_terminal(terminal)
    , m_rows(std::move(rows))
    , m_columns(std::move(columns))
    , m_text(controls, terminal)
{
    // Kept when emptied: at a flooded line's rate it is filled anew every turn.
    m_pending.reserve(WriteOutBytes + SliceBytes * 16);
    m_sequenceTimer.setSingleShot(true);
    m_sequenceTimer.setInterval(SequenceWaitMs);
    connect(&m_sequenceTimer, &QTimer::timeout, this, [this] {
        m_text.flushPending(m_pending);
        emit changed();
    });
}

void CTerminalScreen::begin()
{
    if (m_begun)
        return;
    m_begun = true;
    if (!m_controls)
        return;
    // Room for the status row: a line feed scrolls the screen if the cursor
    // is on its last row, and the cursor goes back to where it was.
    m_pending.append("\n\033[A");
    setRegion();
}

void CTerminalScreen::setRegion()
{
    const int rows = m_rows ? m_rows() : 0;
    if (rows < MinRowsForStatus) {
        if (m_regionRows > 0)
            m_pending.append(SaveCursor + "\033[r" + RestoreCursor);
        m_regionRows = 0;
        m_text.setStatusRow(0);
        return;
    }
    // Setting a region moves the cursor home: it is saved and restored.
    m_pending.append(SaveCursor + "\033[1;" + QByteArray::number(rows - 1) + 'r' + RestoreCursor);
    m_regionRows = rows;
    m_text.setStatusRow(rows);
    m_statusShown.clear();
}

void CTerminalScreen::deviceBytes(const QByteArray &bytes, qint64 timeMs)
{
    put(bytes, timeMs, true);
}

void CTerminalScreen::put(const QByteArray &bytes, qint64 timeMs, bool map)
{
    if (m_finished)
        return;
    begin();
    // A slice at a time, and what it made handed to the system once there is
    // enough of it: a flooded line's bytes grow several times over on the
    // screen, and so they stay in the cache.
    for (int at = 0; at < bytes.size(); at += SliceBytes) {
        m_text.feed(bytes.constData() + at, qMin(SliceBytes, bytes.size() - at), timeMs, m_pending, map);
        if (m_pending.size() >= WriteOutBytes)
            writePending();
    }
    if (m_text.hasPending())
        m_sequenceTimer.start();
    else
        m_sequenceTimer.stop();
    emit changed();
}

void CTerminalScreen::echo(const QByteArray &bytes, qint64 timeMs)
{
    put(bytes, timeMs, false);
}

void CTerminalScreen::line(const QByteArray &utf8)
{
    if (m_finished) {
        // After the end (the summary's last lines): plain lines.
        m_pending.append(utf8 + lineEnd());
        emit changed();
        return;
    }
    begin();
    m_text.startLine(m_pending);
    m_pending.append(m_terminal ? QByteArray(utf8).replace('\n', "\r\n") : utf8);
    m_pending.append(lineEnd());
    m_text.startLine(m_pending); // at a line's start now
    emit changed();
}

void CTerminalScreen::setStatus(const QString &status)
{
    m_status = m_hint.isEmpty() ? status : status + QStringLiteral("  ") + m_hint;
    emit changed();
}

void CTerminalScreen::setHex(bool hex)
{
    m_text.setHex(hex, m_pending);
    emit changed();
}

void CTerminalScreen::clear()
{
    begin();
    m_text.flushPending(m_pending);
    m_pending.append("\033[H\033[2J");
    m_text.startLine(m_pending);
    m_statusShown.clear();
    emit changed();
}

void CTerminalScreen::drawStatus(bool force)
{
    if (!m_controls || m_finished)
        return;
    const int rows = m_rows ? m_rows() : 0;
    if (rows != m_regionRows)
        setRegion(); // a resize: the terminal forgot the region, or it no longer fits
    if (m_regionRows == 0)
        return;
    if (m_text.holdsSavedCursor()) {
        if (!m_cursorSavedFor.isValid())
            m_cursorSavedFor.start();
        if (m_cursorSavedFor.elapsed() < SavedCursorWaitMs)
            return;
    } else {
        m_cursorSavedFor.invalidate();
    }
    if (!force && m_status == m_statusShown)
        return;
    const int columns = m_columns ? m_columns() : 0;
    // One column stays free: a row that fills the last one leaves the
    // cursor waiting to wrap on some terminals.
    const QString shown = m_status.left(qMax(1, (columns > 0 ? columns : 80) - 1));
    // The cursor, its attributes and character set saved; ASCII for ours.
    m_pending.append(SaveCursor + "\033[" + QByteArray::number(m_regionRows) + ";1H\033(B\033[0m\033[2K\033[7m"
                     + shown.toUtf8() + "\033[0m" + RestoreCursor);
    m_statusShown = m_status;
}

bool CTerminalScreen::flush(QString *error)
{
    if (!m_finished && m_controls && !m_status.isEmpty()) {
        begin();
        drawStatus(m_text.takeStatusHit());
    }
    writePending();
    if (!m_error && std::fflush(m_out) != 0)
        m_error = errno ? errno : EIO;
    if (!m_error)
        return true;
    *error = QStringLiteral("cannot write to standard output: %1").arg(QString::fromLocal8Bit(std::strerror(m_error)));
    return false;
}

void CTerminalScreen::writePending()
{
    if (!m_pending.isEmpty() && !m_error) {
        errno = 0;
        if (std::fwrite(m_pending.constData(), 1, static_cast<size_t>(m_pending.size()), m_out)
            != static_cast<size_t>(m_pending.size()))
            m_error = errno ? errno : EIO;
    }
    m_pending.truncate(0);
}

void CTerminalScreen::finish()
{
    if (m_finished)
        return;
    m_sequenceTimer.stop();
    m_text.startLine(m_pending);
    if (m_regionRows > 0) {
        m_pending.append(SaveCursor + "\033[r\033[" + QByteArray::number(m_regionRows) + ";1H\033[2K" + RestoreCursor);
    }
    m_regionRows = 0;
    m_finished = true;
    emit changed();
}
