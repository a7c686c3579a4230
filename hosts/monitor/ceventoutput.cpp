// SPDX-License-Identifier: MIT
#include "ceventoutput.h"

#include "cterminalscreen.h"
#include "eventformat.h"
#include "summaryformat.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace {

// A line of text that has not ended after this long is shown as it is.
constexpr int TextWaitMs = 200;

} // namespace

CEventOutput::CEventOutput(const Settings &settings, std::FILE *out, CScreen::Columns columns, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_screen(out, settings.statusLine, std::move(columns))
{
    m_line.reserve(256);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &CEventOutput::flush);
    m_textTimer.setSingleShot(true);
    m_textTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_textTimer, &QTimer::timeout, this, [this] { writeWaitingText(false); });
}

CEventOutput::~CEventOutput()
{
    finish();
}

void CEventOutput::setLog(std::unique_ptr<CLineFile> log)
{
    m_log = std::move(log);
}

void CEventOutput::setCsv(std::unique_ptr<CLineFile> csv)
{
    m_csv = std::move(csv);
    // The header may come before openFiles(): CLineFile holds it in memory and writes it on
    // opening.
    m_csv->writeLine(EventFormat::csvHeader().toUtf8());
}

void CEventOutput::setTerminal(CTerminalScreen *screen)
{
    m_terminal = screen;
    connect(m_terminal, &CTerminalScreen::changed, this, &CEventOutput::flushSoon);
}

bool CEventOutput::openFiles(QString *error)
{
    return (!m_log || m_log->open(error)) && (!m_csv || m_csv->open(error));
}

void CEventOutput::startFailed(const QString &reason)
{
    if (!m_log || m_log->mode() != CLineFile::Mode::Append)
        return;
    SHostEvent failed = SHostEvent::now(SHostEvent::Kind::Error);
    failed.text = reason;
    QString error;
    if (!m_log->open(&error))
        return;
    // Opening has written the lines held so far, so the reason lands after them, in the log alone
    // and not on the screen.
    m_log->writeLine(lineOf(failed));
    m_log->flush(&error);
}

QByteArray CEventOutput::lineOf(const SHostEvent &event)
{
    // Made in room kept from the line before: a flooded line's frames come
    // by the hundred thousand a second. The copy handed out shares it until
    // the next one.
    m_line.truncate(0);
    if (m_settings.json) {
        EventFormat::appendJson(event, m_line);
        return m_line;
    }
    m_line.append(stampFor(event.timeMs));
    EventFormat::appendTextWithoutTime(event, m_line);
    return m_line;
}

QByteArray CEventOutput::stampFor(qint64 timeMs)
{
    if (m_settings.timestamps == EventFormat::Timestamp::None)
        return QByteArray();
    // A flooded line's frames come by the thousand in one millisecond, each
    // with the stamp of the one before (but for a delta, which is one's own).
    if (timeMs == m_lastShownMs && !m_lastStamp.isNull() && m_settings.timestamps != EventFormat::Timestamp::Delta)
        return m_lastStamp;
    QByteArray stamp = EventFormat::timestampBytes(m_settings.timestamps, timeMs, m_lastShownMs);
    m_lastShownMs = timeMs;
    if (!stamp.isEmpty())
        stamp.append(' ');
    m_lastStamp = stamp;
    return stamp;
}

void CEventOutput::write(const SHostEvent &event)
{
    if (m_csv && event.kind == SHostEvent::Kind::FrameIn)
        m_csv->writeLine(EventFormat::csvRow(event).toUtf8());
    const EventFormat::Topic topic = EventFormat::topic(event.kind);
    if (m_terminal && event.kind == SHostEvent::Kind::BytesIn)
        m_terminal->deviceBytes(event.bytes, event.timeMs);
    if (m_settings.quiet && topic != EventFormat::Topic::State)
        return;
    // In the terminal view a frame's line is for the log alone: none, none made.
    if (m_terminal && !m_log && topic != EventFormat::Topic::State)
        return;
    if (topic == EventFormat::Topic::Bytes) {
        writeBytes(event);
    } else if (m_terminal && m_settings.json && topic == EventFormat::Topic::State) {
        // The JSON is for the log; a person reads the screen.
        QByteArray text = stampFor(event.timeMs);
        EventFormat::appendTextWithoutTime(event, text);
        m_terminal->line(text);
        writeLine(lineOf(event), false);
    } else {
        writeLine(lineOf(event), topic == EventFormat::Topic::State);
    }
}

void CEventOutput::writeBytes(const SHostEvent &event)
{
    switch (m_settings.bytes) {
    case BytesView::None:
        return;
    case BytesView::Hex: {
        if (m_settings.json) {
            writeLine(lineOf(event));
            return;
        }
        if (event.bytes.isEmpty())
            return;
        // All rows of one read in one go: the view that must keep up with a
        // flooded line. Every row after the first is stamped with the same
        // time.
        const QByteArray label = EventFormat::name(event.kind).leftJustified(8).toLatin1() + ' ';
        const QByteArray first = stampFor(event.timeMs) + label;
        const QByteArray rest = stampFor(event.timeMs) + label;
        QByteArray rows;
        EventFormat::appendHexRows(event.bytes, first, rest, rows);
        writeLine(rows);
        return;
    }
    case BytesView::Text:
        CTextLines &lines = event.kind == SHostEvent::Kind::BytesIn ? m_textIn : m_textOut;
        holdTextLines(event.kind, lines.feed(event.bytes, event.timeMs));
        writeWaitingText(false);
        return;
    }
}

void CEventOutput::holdTextLines(SHostEvent::Kind kind, const QVector<CTextLines::SLine> &lines)
{
    for (const CTextLines::SLine &line : lines)
        m_heldText.append({kind, line});
}

void CEventOutput::writeHeldText(bool all)
{
    if (m_heldText.isEmpty())
        return;
    qint64 before = std::numeric_limits<qint64>::max();
    for (const CTextLines *waiting : {&m_textIn, &m_textOut}) {
        if (!all && waiting->isWaiting())
            before = qMin(before, waiting->waitingSinceMs());
    }
    const auto earlier = [](const SHeldText &a, const SHeldText &b) { return a.line.timeMs < b.line.timeMs; };
    // Mostly in order already: one way at a time.
    if (!std::is_sorted(m_heldText.begin(), m_heldText.end(), earlier))
        std::stable_sort(m_heldText.begin(), m_heldText.end(), earlier);
    // All the lines of one turn in one write: the view that must keep up with
    // a flooded line.
    QByteArray lines;
    qint64 room = 0;
    for (const SHeldText &held : qAsConst(m_heldText))
        room += held.line.bytes.size() * 4 + 32; // escaped, stamped and labelled at most
    lines.reserve(static_cast<int>(qMin<qint64>(room, 64 << 20)));
    int shown = 0;
    for (; shown < m_heldText.size() && m_heldText.at(shown).line.timeMs <= before; ++shown) {
        const SHeldText &held = m_heldText.at(shown);
        if (m_settings.json) {
            SHostEvent text = SHostEvent::now(held.kind);
            text.timeMs = held.line.timeMs;
            text.bytes = held.line.bytes;
            writeLine(EventFormat::jsonAsText(text).toUtf8());
            continue;
        }
        if (!lines.isEmpty())
            lines.append('\n');
        lines.append(stampFor(held.line.timeMs));
        EventFormat::appendTextAsText(held.kind, held.line.bytes.constData(), held.line.bytes.size(), lines);
    }
    m_heldText.remove(0, shown);
    if (!lines.isEmpty())
        writeLine(lines);
}

void CEventOutput::writeWaitingText(bool all)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 sinceMs = all ? std::numeric_limits<qint64>::max() : nowMs - TextWaitMs;
    holdTextLines(SHostEvent::Kind::BytesIn, m_textIn.takeWaiting(sinceMs));
    holdTextLines(SHostEvent::Kind::BytesOut, m_textOut.takeWaiting(sinceMs));
    writeHeldText(all);
    // The next line to be shown as it is: TextWaitMs after its first byte.
    qint64 dueMs = std::numeric_limits<qint64>::max();
    for (const CTextLines *waiting : {&m_textIn, &m_textOut}) {
        if (waiting->isWaiting())
            dueMs = qMin(dueMs, waiting->waitingSinceMs() + TextWaitMs);
    }
    if (dueMs == m_textDueMs && (m_textTimer.isActive() || dueMs == std::numeric_limits<qint64>::max()))
        return; // as it is set already: not set again for every read of a flooded line
    m_textDueMs = dueMs;
    if (dueMs == std::numeric_limits<qint64>::max())
        m_textTimer.stop();
    else
        m_textTimer.start(static_cast<int>(qBound<qint64>(0, dueMs - nowMs, TextWaitMs)));
}

void CEventOutput::writeSummary(const SHostSummary &summary)
{
    if (m_settings.json) {
        writeLine(SummaryFormat::summaryJson(summary).toUtf8(), false);
        if (!m_terminal)
            return;
        for (const QString &line : SummaryFormat::summaryText(summary))
            m_terminal->line(line.toUtf8());
        flushSoon();
        return;
    }
    for (const QString &line : SummaryFormat::summaryText(summary))
        writeLine(line.toUtf8(), true);
}

void CEventOutput::setStatus(const QString &status)
{
    if (m_terminal)
        m_terminal->setStatus(status);
    else
        m_screen.setStatus(status);
    flushSoon();
}

void CEventOutput::setTyped(const QString &typed)
{
    m_screen.setTyped(typed);
    flushSoon();
}

void CEventOutput::finish()
{
    writeWaitingText(true);
    m_screen.eraseBottomLine();
    if (m_terminal)
        m_terminal->finish();
    flush();
}

void CEventOutput::writeLine(const QByteArray &utf8)
{
    writeLine(utf8, !m_terminal);
}

void CEventOutput::writeLine(const QByteArray &utf8, bool toScreen)
{
    if (m_terminal) {
        if (toScreen)
            m_terminal->line(utf8);
    } else {
        m_screen.writeLine(utf8);
    }
    if (m_log)
        m_log->writeLine(utf8);
    flushSoon();
}

void CEventOutput::flushSoon()
{
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void CEventOutput::flush()
{
    m_flushTimer.stop();
    QString error;
    if (m_terminal && !m_terminal->flush(&error) && !m_screenFailed) {
        m_screenFailed = true;
        emit writeFailed(error);
    }
    if (!m_screen.flush(&error) && !m_screenFailed) {
        m_screenFailed = true;
        emit writeFailed(error);
    }
    if (m_log && !m_log->flush(&error) && !m_logFailed) {
        m_logFailed = true;
        emit fileWriteFailed(error);
    }
    if (m_csv && !m_csv->flush(&error) && !m_csvFailed) {
        m_csvFailed = true;
        emit fileWriteFailed(error);
    }
}
