// SPDX-License-Identifier: MIT
#ifndef SCHANNEL_H
#define SCHANNEL_H

#include <QString>
#include <QtGlobal>

// What one of a frame's eight words means: its name and unit, and how the
// word becomes a value in that unit (value = word x scale + offset, the word
// read as unsigned or as signed 16-bit). Every part of the scope that shows
// a value, and the CSV files, go through it.
struct SChannel
{
    static constexpr int MaxNameLength = 24;
    static constexpr int MaxUnitLength = 12;
    // Far beyond what a word needs, near enough that every value stays a
    // finite double that prints in a column.
    static constexpr double MaxScale = 1e9;
    static constexpr double MinScale = 1e-9;
    static constexpr double MaxOffset = 1e12;

    QString name;
    QString unit;
    double scale = 1;
    double offset = 0;
    bool isSigned = false;

    // W1 ... W8 as the words themselves.
    static SChannel standard(int channel);

    // The word as unsigned or signed, as the channel reads it.
    int raw(quint16 word) const { return isSigned ? static_cast<qint16>(word) : word; }
    double valueOfRaw(double raw) const { return raw * scale + offset; }
    double value(quint16 word) const { return valueOfRaw(raw(word)); }
    // "name (unit)", or the name alone.
    QString label() const;

    // Empty when the field can be used, else why not, in a few words.
    static QString checkName(const QString &name);
    static QString checkUnit(const QString &unit);
    static QString checkScale(double scale);
    static QString checkOffset(double offset);
    // The first of the above that fails, or empty.
    QString check() const;

    bool operator==(const SChannel &other) const
    {
        return name == other.name && unit == other.unit && scale == other.scale && offset == other.offset
               && isSigned == other.isSigned;
    }
    bool operator!=(const SChannel &other) const { return !(*this == other); }
};

// A number as the scope shows values: `digits` significant digits (more
// for a whole number that needs them), no trailing zeros, no exponent for
// what a column can hold.
QString valueText(double value, int digits = 6);

#endif // SCHANNEL_H
