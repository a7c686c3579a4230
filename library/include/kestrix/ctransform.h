// SPDX-License-Identifier: MIT
#ifndef CTRANSFORM_H
#define CTRANSFORM_H

#include <kestrix/kestrix_global.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class CTransformPrivate;

/// \file
/// CTransform, conversions between bytes and text.

/// Conversions between raw bytes and their text forms: hexadecimal byte text,
/// integers in base 16, 10 and 2, binary text of a minimum width, an 8-bit byte
/// sum and the value of one hexadecimal digit.
///
/// Every routine is a pure function of its arguments and never fails: each
/// invalid input has a fixed result, given beside the routine. Where a routine
/// looks at a character of a QString it takes its Latin-1 byte (0 for a
/// character outside Latin-1) as a signed char, so the bytes 0x80 to 0xFF are
/// negative and never digits.
///
/// Threads: the object has no state, so any number of threads may call one
/// object at the same time, without a lock.
///
/// No Q_OBJECT: the class adds no signals, slots or properties, and shares
/// QObject's meta-object. It holds a private implementation that is empty
/// today, so that a later version may give the class state without changing
/// its size.
class KESTRIX_EXPORT CTransform : public QObject
{
public:
    /// A converter; it holds nothing.
    explicit CTransform(QObject *parent = nullptr);
    /// Nothing to release.
    ~CTransform() override;

    /// Pairs of hexadecimal digits, either case, with any number of spaces
    /// before, between and after the pairs. Stops at the first pair that is not
    /// two digits and returns the bytes before it; a lone last digit is dropped.
    QByteArray hexStringToByteArray(QString text);

    /// Uppercase digit pairs separated by single spaces; empty for no bytes.
    QString byteArrayToHexString(QByteArray data);

    /// QString::toInt in base 16: 0 for a text that is not a number in the
    /// base or lies outside the range of int.
    int hexStringToInt(QString text);
    /// QString::toInt in base 10, with the same 0 as hexStringToInt.
    int decStringToInt(QString text);
    /// QString::toInt in base 2, with the same 0 as hexStringToInt.
    int binStringToInt(QString text);

    /// The eight binary digits of the low byte of hexStringToInt(text).
    QString hexStringToBinString(QString text);

    /// The binary digits of QString::number(value, 2), with zeros in front up
    /// to at least 8 characters; a longer text is never cut.
    QString intToBinString8(int value);
    /// As intToBinString8, to at least 16 characters.
    QString intToBinString16(int value);

    /// The sum of length bytes from data, modulo 256 (0 to 255). Reads nothing
    /// and gives 0 when length is 0 or data is null.
    int byteSum(const quint8 *data, quint8 length);

    /// Returns ch unchanged.
    signed char toChar(signed char ch);

    /// 0 to 15 for '0'-'9', 'A'-'F' and 'a'-'f'; -1 for anything else.
    signed char hexCharToValue(signed char ch);

private:
    const std::unique_ptr<CTransformPrivate> d; // none yet: kept for what a later version holds
};

#endif // CTRANSFORM_H
