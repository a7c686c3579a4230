// SPDX-License-Identifier: MIT
#ifndef CTERMINALSESSION_H
#define CTERMINALSESSION_H

#include "cescapekeys.h"
#include "eventformat.h"
#include "linemap.h"
#include "terminaloptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class CMonitor;
class CTerminalScreen;

// The keyboard in the terminal view (--terminal): every key goes to the
// device as it is typed (through --omap, and shown through --emap with
// --echo), but for the escape key and the command after it:
//
//   q  quit, as Ctrl-C does elsewhere (again: at once)
//   b  a break on the line        d, r  DTR, RTS off or on
//   l  the modem lines            h  hex view on or off
//   t  timestamps on or off       e  local echo on or off
//   s  statistics so far          c  clear the screen
//   ?  the commands               the escape key: send it
//
// What a command says goes to the screen only, on a line of its own.
//
// Main thread only.
class CTerminalSession : public QObject
{
    Q_OBJECT

public:
    // stamps: the style a timestamp takes when they are turned on.
    CTerminalSession(const STerminalOptions &options, EventFormat::Timestamp stamps, CTerminalScreen &screen,
                     CMonitor &monitor, QObject *parent = nullptr);

    // The commands, one line each, for the help.
    QStringList help() const;

public slots:
    // What was typed (or what came on standard input), as it came.
    void takeKeys(const QByteArray &keys);

private:
    void command(char key);
    // Break, DTR, RTS and the modem lines: the typed command each is.
    static QString lineCommand(char key);
    void note(const QString &text);

    CEscapeKeys m_escape;
    const CLineMap m_outputMap;
    const CLineMap m_echoMap;
    const EventFormat::Timestamp m_stampStyle;
    bool m_echo;
    CTerminalScreen &m_screen;
    CMonitor &m_monitor;
};

#endif // CTERMINALSESSION_H
