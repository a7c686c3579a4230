// SPDX-License-Identifier: MIT
#ifndef CTERMINALSCREEN_H
#define CTERMINALSCREEN_H

#include "cterminaltext.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>

// Standard output in the terminal view (--terminal): the screen is the
// device's. What it sends goes there as it comes, through a CTerminalText;
// the monitor's own lines (the port's events, warnings, the summary, what an
// escape command says) go on a line of their own between; and where the
// terminal takes controls, the bottom row holds the status line, kept out
// of the device's scrolling by a scroll region, drawn with the cursor saved
// and restored so that the device's text goes on where it was. Where the
// device has saved the cursor itself, the status waits (at most a second)
// until it has restored it.
//
// Everything is collected and handed to the system by flush().
//
// Main thread only.
class CTerminalScreen : public QObject
{
    Q_OBJECT

public:
    using Size = std::function<int()>; // rows or columns now; 0 when unknown

    // controls: the output is a terminal that takes cursor controls (a
    // status row, bytes shown in reverse video); terminal: it is a terminal
    // at all, whose lines end with CR LF in raw mode.
    CTerminalScreen(std::FILE *out, bool controls, bool terminal, Size rows, Size columns, QObject *parent = nullptr);

    CTerminalText &text() { return m_text; }
    bool takesControls() const { return m_controls; }

    // The device's bytes, which came at timeMs.
    void deviceBytes(const QByteArray &bytes, qint64 timeMs);
    // Typed keys shown as the device's text would be (--echo), mapped
    // already (--emap).
    void echo(const QByteArray &bytes, qint64 timeMs);
    // A line of the monitor's own, UTF-8, without its end.
    void line(const QByteArray &utf8);
    void setStatus(const QString &status);
    // Said at the end of the status (how to reach the commands).
    void setStatusHint(const QString &hint) { m_hint = hint; }
    // Hex view on or off, from now on.
    void setHex(bool hex);
    // An empty screen, the status row drawn again.
    void clear();
    // Hands everything to the system; false with a one-line reason once a
    // write failed (nothing more is written then).
    bool flush(QString *error);
    // The status row erased and the whole screen the device's again.
    void finish();

signals:
    // Something is waiting to be flushed.
    void changed();

private:
    void begin();
    void put(const QByteArray &bytes, qint64 timeMs, bool map);
    void writePending();
    void drawStatus(bool force);
    void setRegion();
    QByteArray lineEnd() const { return m_terminal ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n"); }

    std::FILE *const m_out;
    const bool m_controls;
    const bool m_terminal;
    const Size m_rows;
    const Size m_columns;
    CTerminalText m_text;
    QByteArray m_pending; // for the next flush
    QString m_status;
    QString m_hint;
    QString m_statusShown;
    int m_regionRows = 0; // the rows the scroll region was set for; 0: none
    bool m_begun = false;
    bool m_finished = false;
    QElapsedTimer m_cursorSavedFor; // since the status began to wait for the device's cursor
    QTimer m_sequenceTimer; // a sequence cut off by a read's end, shown once its rest does not come
    int m_error = 0; // errno of the first write that failed
};

#endif // CTERMINALSCREEN_H
