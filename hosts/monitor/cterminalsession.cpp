// SPDX-License-Identifier: MIT
#include "cterminalsession.h"

#include "cmonitor.h"
#include "cterminalscreen.h"

#include <QDateTime>

// With no stamp style chosen, Time is kept as the style to turn on, as the t command would
// otherwise switch from None to None. The screen and the monitor are held by reference and must
// outlive this object.
CTerminalSession::CTerminalSession(const STerminalOptions &options, EventFormat::Timestamp stamps,
                                   CTerminalScreen &screen, CMonitor &monitor, QObject *parent)
    : QObject(parent)
    , m_escape(options.escapeKey)
    , m_outputMap(options.outputMap)
    , m_echoMap(options.echoMap)
    , m_stampStyle(stamps == EventFormat::Timestamp::None ? EventFormat::Timestamp::Time : stamps)
    , m_echo(options.echo)
    , m_screen(screen)
    , m_monitor(monitor)
{
    const QString key = CEscapeKeys::name(m_escape.key());
    // Only stored by the screen: it shows from the next setStatus() on.
    m_screen.setStatusHint(QStringLiteral("%1 ? help").arg(key));
    note(QStringLiteral("the device's terminal: %1 q quits, %1 ? lists the commands").arg(key));
}

QStringList CTerminalSession::help() const
{
    const QString key = CEscapeKeys::name(m_escape.key());
    return {
        QStringLiteral("%1 and then:").arg(key),
        QStringLiteral("  q  quit (the summary follows; again: at once)"),
        QStringLiteral("  b  send a break            d  DTR off or on"),
        QStringLiteral("  r  RTS off or on           l  the modem lines"),
        QStringLiteral("  h  hex view on or off      t  timestamps on or off"),
        QStringLiteral("  e  local echo on or off    s  statistics so far"),
        QStringLiteral("  c  clear the screen        ?  this help"),
        QStringLiteral("  %1  send %1 itself").arg(key),
    };
}

void CTerminalSession::takeKeys(const QByteArray &keys)
{
    // Actions are handled in the order they were typed, so a command affects the keys after it
    // even when they came in the same read.
    for (const CEscapeKeys::SAction &action : m_escape.feed(keys)) {
        // An action with nothing to send is a command.
        if (action.send.isEmpty()) {
            command(action.command);
            continue;
        }
        // Each map gets the keys as typed, so the echo shows the echo map's result and not what
        // the output map makes for the device. The screen's echo() does not map again.
        if (m_echo)
            m_screen.echo(m_echoMap.apply(action.send), QDateTime::currentMSecsSinceEpoch());
        m_monitor.sendKeys(m_outputMap.apply(action.send));
    }
}

void CTerminalSession::command(char key)
{
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    switch (key) {
    case 'q':
    case 'Q':
        m_monitor.requestEnd();
        return;
    case 'h':
    case 'H':
        // The screen's text holds the hex state, so it is toggled and then read back from there,
        // with no copy here to fall out of step.
        m_screen.setHex(!m_screen.text().isHex());
        note(QStringLiteral("hex view %1").arg(onOff(m_screen.text().isHex())));
        return;
    case 't':
    case 'T': {
        // Stamps are off now, so this turns them on; the answer is taken before the setting
        // changes.
        const bool on = m_screen.text().timestamps() == EventFormat::Timestamp::None;
        m_screen.text().setTimestamps(on ? m_stampStyle : EventFormat::Timestamp::None);
        note(QStringLiteral("timestamps %1").arg(onOff(on)));
        return;
    }
    case 'e':
    case 'E':
        m_echo = !m_echo;
        note(QStringLiteral("local echo %1").arg(onOff(m_echo)));
        return;
    case 's':
    case 'S':
        for (const QString &line : m_monitor.statistics())
            note(line);
        return;
    case 'c':
    case 'C':
        // No note follows, as it would put a line on the screen just emptied.
        m_screen.clear();
        return;
    case '?':
        for (const QString &line : help())
            note(line);
        return;
    // Setting bit 0x20 folds upper case to lower: 'B' is 0x42 and becomes 0x62, 'b'. lineCommand()
    // knows the lower-case letters only.
    case 'b':
    case 'B':
    case 'd':
    case 'D':
    case 'r':
    case 'R':
    case 'l':
    case 'L':
        // Done and said as the typed command is: an event of the run.
        m_monitor.sendLine(lineCommand(static_cast<char>(key | 0x20)));
        return;
    default:
        note(QStringLiteral("%1 %2 is no command: %1 ? lists them")
                 .arg(CEscapeKeys::name(m_escape.key()), EventFormat::escapedText(QByteArray(1, key))));
        return;
    }
}

QString CTerminalSession::lineCommand(char key)
{
    switch (key) {
    case 'b':
        return QStringLiteral("break");
    case 'd':
        return QStringLiteral("dtr toggle");
    case 'r':
        return QStringLiteral("rts toggle");
    // Stands for 'l', the one other key command() passes; a new key needs a case of its own here,
    // or it would ask for the modem lines.
    default:
        return QStringLiteral("lines");
    }
}

// Takes the text of one line without its end, which the screen adds.
void CTerminalSession::note(const QString &text)
{
    m_screen.line(QByteArrayLiteral("[kestrix-monitor] ") + EventFormat::printable(text).toUtf8());
}
