// SPDX-License-Identifier: MIT
#ifndef CHOSTLINE_H
#define CHOSTLINE_H

#include "hostevent.h"

#include <kestrix/ikestrixline.h>

#include <QObject>

class CHostSession;
class CKestrixHost;

// The line of a host's port beyond its bytes, as every host of ours uses it:
// the library's line extension (IKestrixLine), asked of the tool once the
// host has loaded it, with what our hosts add to it:
//
// - the control lines DTR and RTS a host wants at open, set again on every
//   opening of the port (a reconnect too), since opening raises both;
// - the device's changes of CTS, DSR, DCD and RI as events (LinesChanged),
//   with what changed since the last look, on this thread.
//
// A library without the extension runs every port at 8N1 without flow
// control: each operation then fails with the reason (unavailable()).
//
// Main thread only, beside the host and the session, which it outlives not.
class CHostLine : public QObject
{
    Q_OBJECT

public:
    CHostLine(CKestrixHost &host, CHostSession &session, QObject *parent = nullptr);

    // Asks the host's tool for the extension; once the host has loaded it.
    void attach();
    bool isAvailable() const { return m_line != nullptr; }
    static QString unavailable();

    // As IKestrixLine's operations, each false with the reason.
    bool setSettings(const SLineSettings &settings, QString *why);
    SLineSettings settings() const;
    bool setControlLine(IKestrixLine::ControlLine line, bool on, QString *why);
    bool controlLines(int *lines, QString *why);
    bool sendBreak(int milliseconds, QString *why);
    // Why the last opening failed, when the line refused a setting.
    QString openRefusal() const;

    // DTR and RTS as they are to be set on every opening: the lines of mask
    // (IKestrixLine bits) are raised where on has them, lowered elsewhere.
    void setOutputsAtOpen(int mask, int on);
    int outputsAtOpenMask() const { return m_outputsMask; }
    int outputsAtOpen() const { return m_outputsOn; }
    // Sets them now; false with the reason of the first that failed.
    bool applyOutputsAtOpen(QString *why);

signals:
    // LinesChanged, on this thread.
    void linesChanged(const SHostEvent &event);

private slots:
    void onControlLinesChanged(int lines);

private:
    void onPortEvent(const SHostEvent &event);

    CKestrixHost &m_host;
    IKestrixLine *m_line = nullptr; // the tool's, while the host has it
    int m_lastLines = -1; // as last seen on the open port; -1 unknown
    int m_outputsMask = 0;
    int m_outputsOn = 0;
};

#endif // CHOSTLINE_H
