// SPDX-License-Identifier: MIT
#ifndef CSCREEN_H
#define CSCREEN_H

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <functional>

// Standard output as the monitor writes it: lines, and on a terminal a
// bottom line below them, erased before lines are written and drawn again
// after them. The bottom line holds the status and, while a line is typed,
// what is typed, cut to the terminal's width so that it never wraps: then
// erasing it leaves no copy of it above, and it follows a resize. Writes are
// buffered until flush().
//
// Main thread only.
class CScreen
{
public:
    using Columns = std::function<int()>; // the terminal's width now; 0 when unknown

    // bottomLine: draw the bottom line (a terminal that takes cursor controls).
    CScreen(std::FILE *out, bool bottomLine, Columns columns = {});

    void writeLine(const QByteArray &line);
    // What the bottom line shows from the next flush() on.
    void setStatus(const QString &status);
    void setTyped(const QString &typed);
    // Draws the bottom line if it is not shown as it should be, and hands
    // everything to the system. False with a one-line reason once a write
    // has failed; nothing more is written then.
    bool flush(QString *error);
    // Erases the bottom line for good (the end of the run).
    void eraseBottomLine();

    // The bottom line for a terminal of this many columns, and what is
    // typed kept whole at its end when there is room, else its end.
    static QString fit(const QString &status, const QString &typed, int columns);

private:
    int columns() const;
    void erase();
    void put(const QByteArray &bytes);
    void writePending();

    std::FILE *m_out;
    const bool m_bottomLine;
    const Columns m_columns;
    QString m_status;
    QString m_typed;
    QString m_shown; // the bottom line on the screen now
    bool m_isShown = false;
    int m_shownAtColumns = 0; // the width it was cut for
    int m_error = 0; // errno of the first write that failed
    QByteArray m_pending; // written since the last flush, one write for all of it
};

#endif // CSCREEN_H
