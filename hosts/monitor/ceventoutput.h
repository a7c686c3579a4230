// SPDX-License-Identifier: MIT
#ifndef CEVENTOUTPUT_H
#define CEVENTOUTPUT_H

#include "clinefile.h"
#include "cscreen.h"
#include "ctextlines.h"
#include "eventformat.h"
#include "hostevent.h"
#include "shostsummary.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <memory>

class CTerminalScreen;

// Where events go: standard output, and the log file when there is one, each
// line the same in both. On a terminal a status line stays below the events;
// it never goes to the log.
//
// Lines are handed to the system once per turn of the event loop, after the
// events of that turn, and the status line is drawn again then. A write that
// fails is reported once, with writeFailed() for standard output and
// fileWriteFailed() for the log or the CSV file; nothing more goes where it
// failed.
//
// Main thread only.
class CEventOutput : public QObject
{
    Q_OBJECT

public:
    // The raw bytes each way (rx and tx): not shown, as rows of hex with the
    // printable bytes beside them, or as lines of text with the rest escaped.
    enum class BytesView { None, Hex, Text };

    struct Settings
    {
        bool json = false;
        BytesView bytes = BytesView::None;
        bool quiet = false; // only what happens to the run and the port, and the summary
        bool statusLine = false; // draw the status line (standard output is a terminal)
        EventFormat::Timestamp timestamps = EventFormat::Timestamp::Time; // of the text form
    };

    // columns: the width of the terminal, for the status line.
    CEventOutput(const Settings &settings, std::FILE *out, CScreen::Columns columns, QObject *parent = nullptr);
    ~CEventOutput() override;

    // The log: every line shown, from the first one on. It is opened only
    // once the run has started (openFiles).
    void setLog(std::unique_ptr<CLineFile> log);
    // The CSV file: a row for every good frame, whatever is shown.
    void setCsv(std::unique_ptr<CLineFile> csv);
    // The terminal view (--terminal): the screen is the device's, through
    // screen. Of the events only what happens to the run and the port goes
    // there, and the summary; the log gets every line as it would without
    // it. The screen outlives this object's last write.
    void setTerminal(CTerminalScreen *screen);
    bool openFiles(QString *error);
    // The run could not start: a log that is appended to gets the reason,
    // one that would have been replaced stays as it was.
    void startFailed(const QString &reason);

    void write(const SHostEvent &event);
    void writeSummary(const SHostSummary &summary);
    void setStatus(const QString &status);
    // What is typed of the next line, shown with the status.
    void setTyped(const QString &typed);
    // Hands everything written so far to the system now, with no status line
    // left below it (the end of the run).
    void finish();

signals:
    void writeFailed(const QString &reason);
    void fileWriteFailed(const QString &reason);

private:
    QByteArray lineOf(const SHostEvent &event);
    // The stamp of an event shown now, with a space after it (none without
    // stamps).
    QByteArray stampFor(qint64 timeMs);
    void writeBytes(const SHostEvent &event);
    // Lines of text are held until no line of the other way that began
    // before them waits for its end, and so shown in the order they began.
    void holdTextLines(SHostEvent::Kind kind, const QVector<CTextLines::SLine> &lines);
    void writeHeldText(bool all);
    // Shows the lines that waited for their end long enough (all of them at
    // the end), and sets the timer for the next one that waits.
    void writeWaitingText(bool all);
    void writeLine(const QByteArray &utf8); // one or more lines, without the last newline
    // With the terminal view: on the screen too (the port's events, the summary).
    void writeLine(const QByteArray &utf8, bool toScreen);
    void flushSoon();
    void flush();

    Settings m_settings;
    CScreen m_screen;
    std::unique_ptr<CLineFile> m_log;
    std::unique_ptr<CLineFile> m_csv;
    CTerminalScreen *m_terminal = nullptr;
    QByteArray m_line; // the last line lineOf() made
    CTextLines m_textIn; // the text view, each way
    CTextLines m_textOut;
    struct SHeldText
    {
        SHostEvent::Kind kind;
        CTextLines::SLine line;
    };
    QVector<SHeldText> m_heldText; // ended, and not shown yet
    QTimer m_textTimer; // when the line that waits longest for its end is shown as it is
    qint64 m_textDueMs = 0; // what m_textTimer was set for
    qint64 m_lastShownMs = 0; // the time of the last event shown, for a delta
    QByteArray m_lastStamp; // its stamp
    QTimer m_flushTimer; // the next turn of the event loop
    bool m_screenFailed = false;
    bool m_logFailed = false;
    bool m_csvFailed = false;
};

#endif // CEVENTOUTPUT_H
