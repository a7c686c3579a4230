// SPDX-License-Identifier: MIT
#ifndef TERMINALOPTIONS_H
#define TERMINALOPTIONS_H

#include "cescapekeys.h"
#include "linemap.h"
#include "sendpacing.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <functional>

class QCommandLineParser;
struct SMonitorOptions;

// What the command line asks of the terminal view (--terminal) and of the
// pace of what is sent.
struct STerminalOptions
{
    bool enabled = false; // --terminal
    char escapeKey = CEscapeKeys::DefaultKey;
    CLineMap inputMap; // --imap: the device's bytes on the screen
    CLineMap outputMap; // --omap: the keys on their way to the device
    CLineMap echoMap; // --emap: the keys shown by the local echo
    bool echo = false; // --echo
    // --timestamp was given: the device's lines are stamped too.
    bool stampLines = false;
};

// The options of the terminal view, the pace and the profiles: a block of
// their own, as the parser and the help know them.
struct STerminalDeclaredOptions
{
    QCommandLineOption terminal {{QStringLiteral("t"), QStringLiteral("terminal")},
                                 QStringLiteral("Be the device's terminal: keys go to it as they are typed (Ctrl-C "
                                                "too), its text comes to the screen as it is, colours and all; "
                                                "frames, packets and counts on the status line. Ctrl-T ? for the "
                                                "escape key's commands.")};
    QCommandLineOption escape {QStringLiteral("escape"),
                               QStringLiteral("The terminal's escape key: Ctrl and <letter> (default t)."),
                               QStringLiteral("letter")};
    QCommandLineOption imap {QStringLiteral("imap"),
                             QStringLiteral("Map the device's line ends and erase keys on the screen: <maps>, "
                                            "comma-separated, of %1.")
                                 .arg(CLineMap::names()),
                             QStringLiteral("maps")};
    QCommandLineOption omap {QStringLiteral("omap"),
                             QStringLiteral("Map the keys typed on their way to the device (as --imap)."),
                             QStringLiteral("maps")};
    QCommandLineOption emap {QStringLiteral("emap"), QStringLiteral("Map the keys shown by --echo (as --imap)."),
                             QStringLiteral("maps")};
    QCommandLineOption echo {QStringLiteral("echo"),
                             QStringLiteral("Show the keys typed in the terminal (local echo).")};
    QCommandLineOption charDelay {QStringLiteral("char-delay"),
                                  QStringLiteral("Send keys, text and files a byte at a time, <ms> apart at least."),
                                  QStringLiteral("ms")};
    QCommandLineOption lineDelay {QStringLiteral("line-delay"),
                                  QStringLiteral("Pause <ms> after each line sent (LF, or a CR on its own)."),
                                  QStringLiteral("ms")};
    QCommandLineOption profile {QStringLiteral("profile"),
                                QStringLiteral("Take the options of the profile <name> from %1 (also: a plain "
                                               "argument that names one); the command line's own win.")
                                    .arg(QStringLiteral("$XDG_CONFIG_HOME/kestrix/monitor.conf")),
                                QStringLiteral("name")};

    void addTo(QCommandLineParser &parser) const;
};

// Takes the block's values into *options (their view options taken
// already); an empty string, or what is wrong with them.
QString applyTerminalOptions(const QCommandLineParser &parser, const STerminalDeclaredOptions &declared,
                             SMonitorOptions *options);

// The profile a command line names, with --profile NAME or a plain argument
// that names one in the configuration file; a plain argument that names none
// is the port (a bare name in /dev as the terminal programs take it).
struct SProfileChoice
{
    QString name; // empty: no profile
    // The arguments to parse: the profile's options before the command
    // line's, which win (an option given there replaces the profile's), and
    // a plain port as --port. Empty when there is nothing to add.
    QStringList arguments;
};

// parser has parsed arguments; declare declares every option of the monitor
// on a parser of its own. An empty string, or what is wrong.
QString chooseProfile(const QCommandLineParser &parser, const QStringList &arguments,
                      const std::function<void(QCommandLineParser &)> &declare, SProfileChoice *choice);

#endif // TERMINALOPTIONS_H
