// SPDX-License-Identifier: MIT
#include "linecommand.h"

#include <QStringList>

namespace LineCommand {

// Splits a typed line into words and chooses by the first, in any case. The result is built in a
// local command and copied out only on success, so *command stays untouched on NotOne and Wrong,
// and *error is written only on Wrong.
Parsed parse(const QString &line, SLineCommand *command, QString *error)
{
    // Tabs and runs of blanks count as one space, so "  break   100 " gives two words.
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return Parsed::NotOne;
    const QString verb = words.first().toLower();
    SLineCommand parsed;
    if (verb == QLatin1String("break")) {
        parsed.kind = SLineCommand::Kind::Break;
        if (words.size() > 2) {
            *error = QStringLiteral("break takes one length in milliseconds at most");
            return Parsed::Wrong;
        }
        // Without a length, breakMs keeps DefaultBreakMs.
        if (words.size() == 2) {
            bool ok = false;
            parsed.breakMs = words.at(1).toInt(&ok);
            // ok is false for text that is no whole number or overflows an int. The message quotes
            // at most 20 characters of it.
            if (!ok || parsed.breakMs < IKestrixLine::MinBreakMs || parsed.breakMs > IKestrixLine::MaxBreakMs) {
                *error = QStringLiteral("a break lasts %1 to %2 ms, not \"%3\"")
                             .arg(IKestrixLine::MinBreakMs)
                             .arg(IKestrixLine::MaxBreakMs)
                             .arg(words.at(1).left(20));
                return Parsed::Wrong;
            }
        }
    } else if (verb == QLatin1String("dtr") || verb == QLatin1String("rts")) {
        parsed.line = verb == QLatin1String("dtr") ? IKestrixLine::Dtr : IKestrixLine::Rts;
        // A missing or extra word leaves state empty, which matches nothing below: "dtr" and "dtr
        // on now" both end as Wrong.
        const QString state = words.size() == 2 ? words.at(1).toLower() : QString();
        if (state == QLatin1String("on") || state == QLatin1String("off")) {
            parsed.kind = SLineCommand::Kind::SetOutput;
            parsed.on = state == QLatin1String("on");
        } else if (state == QLatin1String("toggle")) {
            parsed.kind = SLineCommand::Kind::ToggleOutput;
        } else {
            *error = QStringLiteral("%1 takes on, off or toggle").arg(verb);
            return Parsed::Wrong;
        }
    } else if (verb == QLatin1String("lines")) {
        // Wrong rather than NotOne, so the caller can tell a mistyped command from bytes to send.
        if (words.size() != 1) {
            *error = QStringLiteral("lines takes nothing after it");
            return Parsed::Wrong;
        }
        parsed.kind = SLineCommand::Kind::ShowLines;
    } else {
        return Parsed::NotOne;
    }
    *command = parsed;
    return Parsed::Command;
}

} // namespace LineCommand
