#ifndef CSCREEN_H
#define CSCREEN_H

#include <QByteArray>
#include <QString>

#include <cstdio>

// Standard output as the monitor writes it: lines, and on a terminal a
// bottom line below them (the status) that is erased before lines are
// written and drawn again after them. Writes are buffered until flush().
//
// Main thread only.
class CScreen
{
public:
    // bottomLine: draw the bottom line (a terminal that takes cursor controls).
    CScreen(std::FILE *out, bool bottomLine);

    void writeLine(const QByteArray &line);
    // What the bottom line shows from the next flush() on; empty: nothing.
    void setBottomLine(const QString &text);
    // Draws the bottom line if it is not shown as it is, and hands everything
    // to the system. False with a one-line reason once a write has failed;
    // nothing more is written then.
    bool flush(QString *error);
    // Erases the bottom line for good (the end of the run).
    void eraseBottomLine();

private:
    void erase();
    void put(const QByteArray &bytes);

    std::FILE *m_out;
    const bool m_bottomLine;
    QString m_bottom;
    bool m_bottomShown = false;     // m_bottom is on the screen as it is
    int m_error = 0;                // errno of the first write that failed
};

#endif // CSCREEN_H
