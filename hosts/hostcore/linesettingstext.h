// SPDX-License-Identifier: MIT
#ifndef LINESETTINGSTEXT_H
#define LINESETTINGSTEXT_H

#include <kestrix/ikestrixline.h>

#include <QString>
#include <QStringList>

// How our hosts write a line's settings and its control lines, and read them
// back: the forms a picocom or tio user types and reads. One place for all
// of them: the monitor's options and typed commands, its events and summary,
// the scope's port bar and captures.
//
// Plain code: no thread, no I/O.
namespace LineSettingsText {

// "8N1", "7E1", "8N1.5", "5O2": data bits, the parity's letter (N, E, O, M,
// S), stop bits.
QString shortForm(const SLineSettings &settings);
// The framing of such a form into *settings, its flow control left alone;
// false when it is not one.
bool parseShortForm(const QString &text, SLineSettings *settings);

// The values the monitor's options take, each list in the order of its enum.
QStringList parityNames(); // none, even, odd, mark, space
QStringList stopBitsNames(); // 1, 1.5, 2
QStringList flowNames(); // none, hard, soft
QString parityName(SLineSettings::Parity parity);
QString stopBitsName(SLineSettings::StopBits stopBits);
QString flowName(SLineSettings::FlowControl flowControl);
// Each false when text is none of the names.
bool parseDataBits(const QString &text, qint32 *dataBits); // 5 to 8
bool parseParity(const QString &text, SLineSettings::Parity *parity);
bool parseStopBits(const QString &text, SLineSettings::StopBits *stopBits);
bool parseFlow(const QString &text, SLineSettings::FlowControl *flowControl);

// "8N1, no flow control", "7E1, RTS/CTS flow control": for people.
QString describe(const SLineSettings &settings);

// The six control lines of a mask (IKestrixLine bits), in the order DTR,
// RTS, CTS, DSR, DCD, RI, with their names: "DTR", and "dtr" for JSON.
struct SControlLineName
{
    IKestrixLine::ControlLine line;
    const char *name;
    const char *key;
};
extern const SControlLineName ControlLineNames[6];
// "DTR"
QString lineName(IKestrixLine::ControlLine line);
// "DTR on, RTS on, CTS off, DSR off, DCD off, RI off".
QString linesText(int lines);

} // namespace LineSettingsText

#endif // LINESETTINGSTEXT_H
