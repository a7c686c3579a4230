// SPDX-License-Identifier: MIT
#include <kestrix/ctransform.h>

namespace {

// QChar::toLatin1() gives 0 for a character outside Latin-1, so such a
// character can never pass for a digit or a space through its low byte.
signed char latin1At(const QString &text, int index)
{
    return static_cast<signed char>(text.at(index).toLatin1());
}

// Pads with zeros in front up to width; rightJustified leaves a text that is
// already as long or longer untouched.
QString binaryText(int value, int width)
{
    return QString::number(value, 2).rightJustified(width, QLatin1Char('0'));
}

} // namespace

// Nothing yet; see the header.
class CTransformPrivate
{
};

CTransform::CTransform(QObject *parent)
    : QObject(parent)
{
}

CTransform::~CTransform() = default;

QByteArray CTransform::hexStringToByteArray(QString text)
{
    const int length = text.size();
    QByteArray bytes;
    bytes.reserve(length / 2);
    int i = 0;
    while (i < length) {
        const signed char high = latin1At(text, i);
        ++i;
        // Spaces are skipped only where a pair begins, never inside one.
        if (high == ' ')
            continue;
        if (i >= length)
            break; // a lone last digit has no byte
        const signed char highValue = hexCharToValue(high);
        const signed char lowValue = hexCharToValue(latin1At(text, i));
        if (highValue < 0 || lowValue < 0)
            break;
        bytes.append(static_cast<char>(highValue * 16 + lowValue));
        ++i;
    }
    return bytes;
}

QString CTransform::byteArrayToHexString(QByteArray data)
{
    return QString::fromLatin1(data.toHex(' ').toUpper());
}

// toInt gives 0 whenever it cannot convert, which is the result wanted here.
int CTransform::hexStringToInt(QString text)
{
    return text.toInt(nullptr, 16);
}

int CTransform::decStringToInt(QString text)
{
    return text.toInt(nullptr, 10);
}

int CTransform::binStringToInt(QString text)
{
    return text.toInt(nullptr, 2);
}

QString CTransform::hexStringToBinString(QString text)
{
    return binaryText(hexStringToInt(text) & 0xFF, 8);
}

QString CTransform::intToBinString8(int value)
{
    return binaryText(value, 8);
}

QString CTransform::intToBinString16(int value)
{
    return binaryText(value, 16);
}

int CTransform::byteSum(const quint8 *data, quint8 length)
{
    if (!data)
        return 0;
    quint8 sum = 0;
    for (quint8 i = 0; i < length; ++i)
        sum = static_cast<quint8>(sum + data[i]);
    return sum;
}

signed char CTransform::toChar(signed char ch)
{
    return ch;
}

signed char CTransform::hexCharToValue(signed char ch)
{
    if (ch >= '0' && ch <= '9')
        return static_cast<signed char>(ch - '0');
    if (ch >= 'A' && ch <= 'F')
        return static_cast<signed char>(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f')
        return static_cast<signed char>(ch - 'a' + 10);
    return -1;
}
