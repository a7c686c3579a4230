// SPDX-License-Identifier: MIT
#ifndef CLINESINDICATOR_H
#define CLINESINDICATOR_H

#include "hostevent.h"

#include <kestrix/ikestrixline.h>

#include <QHash>
#include <QWidget>

class CHostLine;
class QLabel;
class QToolButton;

// The control lines of the open port: a lamp each for CTS, DSR, DCD and RI,
// which the device sets, and buttons that raise or lower DTR and RTS and
// send a break. What the port cannot do is said, never shown as done: on a
// port without control lines the lamps are blank and DTR and RTS off, with
// the reason in their tips; a refused button says why in message().
//
// Main thread only, beside the window's CHostLine.
class CLinesIndicator : public QWidget
{
    Q_OBJECT

public:
    static constexpr int BreakMs = 250;

    explicit CLinesIndicator(CHostLine &line, QWidget *parent = nullptr);

    // The port opened (or opened again): its lines are read.
    void portOpened();
    void portClosed();
    // The device changed a line (a LinesChanged event).
    void showChange(const SHostEvent &event);

signals:
    // What a button did, or why the port would not: for the status bar.
    void message(const QString &text, int timeoutMs);

private:
    void show(int lines);
    void showUnknown(const QString &why);
    void setOutput(IKestrixLine::ControlLine line, bool on);
    void sendBreak();

    CHostLine &m_line;
    QHash<int, QLabel *> m_lamps; // by IKestrixLine bit
    QToolButton *m_dtr;
    QToolButton *m_rts;
    QToolButton *m_break;
};

#endif // CLINESINDICATOR_H
