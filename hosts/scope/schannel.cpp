// SPDX-License-Identifier: MIT
#include "schannel.h"

#include <algorithm>
#include <cmath>

namespace {

// Names and units go into the legend, the tables, CSV headers and file
// names a user picks: printable characters only, and not the first
// character of a formula, which a spreadsheet opening the CSV would run.
QString checkText(const QString &text, int maxLength, const char *what)
{
    if (text.size() > maxLength)
        return QStringLiteral("the %1 is longer than %2 characters").arg(QLatin1String(what)).arg(maxLength);
    // Judged a character at a time, not a UTF-16 unit: "Temp \U0001F321"
    // prints, its two halves alone would not. A half without the other does not.
    for (int i = 0; i < text.size(); ++i) {
        uint code = text.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (QChar::isSurrogate(code) || !QChar::isPrint(code) || QChar::category(code) == QChar::Separator_Line
            || QChar::category(code) == QChar::Separator_Paragraph)
            return QStringLiteral("the %1 holds a character that does not print").arg(QLatin1String(what));
    }
    if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front()))
        return QStringLiteral("the %1 begins with %2, which a spreadsheet takes for a formula")
            .arg(QLatin1String(what), text.front());
    if (text != text.trimmed())
        return QStringLiteral("the %1 begins or ends with a space").arg(QLatin1String(what));
    return QString();
}

} // namespace

SChannel SChannel::standard(int channel)
{
    SChannel standard;
    // Channels count from 0 here: channel 0 is named W1.
    standard.name = QStringLiteral("W%1").arg(channel + 1);
    return standard;
}

QString SChannel::label() const
{
    return unit.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, unit);
}

QString SChannel::checkName(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    return checkText(name, MaxNameLength, "name");
}

QString SChannel::checkUnit(const QString &unit)
{
    return checkText(unit, MaxUnitLength, "unit");
}

QString SChannel::checkScale(double scale)
{
    const double size = std::abs(scale);
    // NaN compares false with both limits, so only isfinite() stops it. A scale of 0 fails as
    // smaller than MinScale.
    if (!std::isfinite(scale) || size < MinScale || size > MaxScale)
        return QStringLiteral("the scale is not a number from 1e-9 to 1e9 (or -1e-9 to -1e9)");
    return QString();
}

QString SChannel::checkOffset(double offset)
{
    if (!std::isfinite(offset) || std::abs(offset) > MaxOffset)
        return QStringLiteral("the offset is not a number from -1e12 to 1e12");
    return QString();
}

QString SChannel::check() const
{
    // All four checks run before the loop starts; their order decides which reason is given when
    // several fail.
    for (const QString &reason : {checkName(name), checkUnit(unit), checkScale(scale), checkOffset(offset)}) {
        if (!reason.isEmpty())
            return reason;
    }
    return QString();
}

QString valueText(double value, int digits)
{
    if (value == 0)
        return QStringLiteral("0"); // not "-0"
    const double size = std::abs(value);
    if (size >= 1e-4 && size < 1e9) {
        // The digits before the decimal point. 1234567 has 7, which replaces a `digits` of 6 and
        // gives "1234567" instead of "1.23457e+06"; for 0.05 the result is -1 and `digits` stands.
        const int whole = static_cast<int>(std::floor(std::log10(size))) + 1;
        return QString::number(value, 'g', std::max(digits, whole));
    }
    return QString::number(value, 'g', digits);
}
