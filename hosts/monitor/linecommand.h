// SPDX-License-Identifier: MIT
#ifndef LINECOMMAND_H
#define LINECOMMAND_H

#include <kestrix/ikestrixline.h>

#include <QString>

// A typed command for the line rather than bytes to send:
//
//   break [MS]             a break of MS milliseconds (250 without)
//   dtr on|off|toggle      DTR raised, lowered, or the other way round
//   rts on|off|toggle      the same for RTS
//   lines                  the state of all six control lines
//
// Plain code: no thread, no I/O.
struct SLineCommand
{
    static constexpr int DefaultBreakMs = 250;

    enum class Kind { Break, SetOutput, ToggleOutput, ShowLines };
    Kind kind = Kind::ShowLines;
    int breakMs = DefaultBreakMs;
    IKestrixLine::ControlLine line = IKestrixLine::Dtr; // SetOutput, ToggleOutput
    bool on = false; // SetOutput
};

namespace LineCommand {

enum class Parsed {
    NotOne, // its first word is none of the line's: bytes to send, perhaps
    Command,
    Wrong, // one of them, wrongly given: *error says how
};
Parsed parse(const QString &line, SLineCommand *command, QString *error);

} // namespace LineCommand

#endif // LINECOMMAND_H
