// SPDX-License-Identifier: MIT
#include "linesettingstext.h"

namespace LineSettingsText {

namespace {

// The letters stand in the order of parityNames(), and a letter's place is the enum's value:
// shortForm() indexes by it and parseShortForm() casts the place back.
constexpr char ParityLetters[] = "NEOMS";

// The name at an enum's place in names; empty past the end.
template <class Enum>
QString nameOf(const QStringList &names, Enum value)
{
    // value() gives an empty string for an index out of range, where at() would assert.
    return names.value(static_cast<int>(value));
}

// The reverse of nameOf(). The text is lowered before the search, so names in the lists must be
// lower case to be found. On failure *value is left as it was.
template <class Enum>
bool parseName(const QStringList &names, const QString &text, Enum *value)
{
    const int index = names.indexOf(text.trimmed().toLower());
    if (index < 0)
        return false;
    *value = static_cast<Enum>(index);
    return true;
}

} // namespace

const SControlLineName ControlLineNames[6] = {
    {IKestrixLine::Dtr, "DTR", "dtr"}, {IKestrixLine::Rts, "RTS", "rts"}, {IKestrixLine::Cts, "CTS", "cts"},
    {IKestrixLine::Dsr, "DSR", "dsr"}, {IKestrixLine::Dcd, "DCD", "dcd"}, {IKestrixLine::Ri, "RI", "ri"},
};

// A name's place is its enum value, for reading and for writing, so a change of order here or in
// the enum must be made in both, and in ParityLetters.
QStringList parityNames()
{
    return {QStringLiteral("none"), QStringLiteral("even"), QStringLiteral("odd"), QStringLiteral("mark"),
            QStringLiteral("space")};
}

QStringList stopBitsNames()
{
    return {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
}

QStringList flowNames()
{
    return {QStringLiteral("none"), QStringLiteral("hard"), QStringLiteral("soft")};
}

QString parityName(SLineSettings::Parity parity)
{
    return nameOf(parityNames(), parity);
}

QString stopBitsName(SLineSettings::StopBits stopBits)
{
    return nameOf(stopBitsNames(), stopBits);
}

QString flowName(SLineSettings::FlowControl flowControl)
{
    return nameOf(flowNames(), flowControl);
}

bool parseDataBits(const QString &text, qint32 *dataBits)
{
    bool ok = false;
    const int bits = text.trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return false;
    *dataBits = bits;
    return true;
}

bool parseParity(const QString &text, SLineSettings::Parity *parity)
{
    return parseName(parityNames(), text, parity);
}

bool parseStopBits(const QString &text, SLineSettings::StopBits *stopBits)
{
    return parseName(stopBitsNames(), text, stopBits);
}

bool parseFlow(const QString &text, SLineSettings::FlowControl *flowControl)
{
    return parseName(flowNames(), text, flowControl);
}

QString shortForm(const SLineSettings &settings)
{
    const int parity = static_cast<int>(settings.parity);
    // A value outside the enum shows as '?', which parseShortForm() refuses.
    const QChar letter = parity >= 0 && parity < 5 ? QLatin1Char(ParityLetters[parity]) : QLatin1Char('?');
    return QString::number(settings.dataBits) + letter + stopBitsName(settings.stopBits);
}

bool parseShortForm(const QString &text, SLineSettings *settings)
{
    const QString form = text.trimmed().toUpper();
    // One character each for data bits and parity, and at least one for the stop bits; at(1) below
    // relies on it.
    if (form.size() < 3)
        return false;
    // Work on a copy, so that a form refused halfway changes nothing, and settings the form does
    // not name, such as flow control, keep their values.
    SLineSettings parsed = *settings;
    const int parity = QByteArray(ParityLetters).indexOf(form.at(1).toLatin1());
    // "7e1.5" becomes "7E1.5": 7 data bits, E at place 1 for the parity, and "1.5" at place 1 of
    // the stop bits.
    if (!parseDataBits(form.left(1), &parsed.dataBits) || parity < 0 || !parseStopBits(form.mid(2), &parsed.stopBits))
        return false;
    parsed.parity = static_cast<SLineSettings::Parity>(parity);
    *settings = parsed;
    return true;
}

QString describe(const SLineSettings &settings)
{
    QString flow;
    switch (settings.flowControl) {
    case SLineSettings::FlowControl::None:
        flow = QStringLiteral("no flow control");
        break;
    case SLineSettings::FlowControl::RtsCts:
        flow = QStringLiteral("RTS/CTS flow control");
        break;
    case SLineSettings::FlowControl::XonXoff:
        flow = QStringLiteral("XON/XOFF flow control");
        break;
    }
    return shortForm(settings) + QStringLiteral(", ") + flow;
}

QString lineName(IKestrixLine::ControlLine line)
{
    for (const SControlLineName &name : ControlLineNames) {
        if (name.line == line)
            return QLatin1String(name.name);
    }
    // No single line has this value, as with several bits combined.
    return QString();
}

// Lists all six lines in the table's order, whether on or off: with only the Dtr and Cts bits set,
// "DTR on, RTS off, CTS on, DSR off, DCD off, RI off".
QString linesText(int lines)
{
    QStringList parts;
    for (const SControlLineName &name : ControlLineNames)
        parts.append(QLatin1String(name.name) + ((lines & name.line) ? QStringLiteral(" on") : QStringLiteral(" off")));
    return parts.join(QStringLiteral(", "));
}

} // namespace LineSettingsText
