// SPDX-License-Identifier: MIT
#include "sendcommand.h"

#include "eventformat.h"

#include <kestrixwire/packetformat.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

using EventFormat::quoted;

// The builder takes any payload its length field can carry, but a receiver
// built on the library holds no more than this: a longer packet could reach
// the device only to be dropped.
constexpr int MaxPayload = PacketFormat::MaxReceivedPayload;

// Returns false whatever happens, so that a parser can refuse in a single return statement; a
// caller that wants no reason may pass a null error.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Only the ASCII digits pass, not those of other scripts. Empty text passes too, so a caller that
// needs digits checks for that itself.
bool isHexDigits(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

// Whitespace-separated tokens of hex digit pairs, each of which may start
// with 0x, as numbers elsewhere may. Strict: a command line should say what
// is wrong rather than send less.
bool hexToBytes(const QString &text, QByteArray *bytes, QString *error)
{
    // Blank text gives no tokens and succeeds with no bytes: parseSendHex() then refuses it, while
    // parseSendPacket() takes it as an empty payload.
    const QStringList tokens = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QByteArray digits;
    for (const QString &token : tokens) {
        const bool prefixed = token.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
        // The prefix goes before the pairs are counted: "0xCA01" is two bytes, a lone "0x" leaves
        // nothing and is refused, and so is "CA0" with its odd digit.
        const QString pairs = prefixed ? token.mid(2) : token;
        if (pairs.isEmpty() || pairs.size() % 2 != 0 || !isHexDigits(pairs))
            return fail(error, QStringLiteral("not pairs of hex digits: %1").arg(quoted(token)));
        // Every character is a checked hex digit by now. That matters because fromHex() skips what
        // is not one, and would quietly send less.
        digits += pairs.toLatin1();
    }
    *bytes = QByteArray::fromHex(digits);
    return true;
}

bool parseNumber(const QString &text, quint32 maximum, quint32 *value)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const bool hex = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // The base is given, so that a leading zero does not mean octal: "010" is 10, "0x10" is 16. An
    // empty field, a negative number or one too large for 32 bits leaves ok false.
    const quint32 parsed = hex ? trimmed.mid(2).toUInt(&ok, 16) : trimmed.toUInt(&ok, 10);
    if (!ok || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

} // namespace

bool parseSendHex(const QString &text, SSendCommand *command, QString *error)
{
    // Built aside and copied at the end, so that *command is left as it was when the text is
    // refused. The other parsers do the same.
    SSendCommand parsed;
    parsed.kind = SSendCommand::Kind::Bytes;
    if (!hexToBytes(text, &parsed.bytes, error))
        return false;
    if (parsed.bytes.isEmpty())
        return fail(error, QStringLiteral("no bytes to send"));
    *command = parsed;
    return true;
}

bool parseSendFrame(const QString &text, SSendCommand *command, QString *error)
{
    // Text without a comma is still one field, so D0 is always asked for. The limit of nine fields
    // also keeps the index into m_words between 0 and 7.
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() > 9)
        return fail(error, QStringLiteral("a frame has a data byte and at most 8 words: %1").arg(quoted(text)));
    SSendCommand parsed;
    parsed.kind = SSendCommand::Kind::Frame;
    for (int i = 0; i < fields.size(); ++i) {
        quint32 value = 0;
        if (!parseNumber(fields.at(i), i == 0 ? 0xFF : 0xFFFF, &value)) {
            return fail(error, QStringLiteral("frame field %1 is not a number from 0 to %2: %3")
                                   .arg(i == 0 ? QStringLiteral("D0") : QStringLiteral("W%1").arg(i))
                                   .arg(i == 0 ? 255 : 65535)
                                   .arg(quoted(fields.at(i).trimmed())));
        }
        // "0x10,300" sets the data byte to 16 and m_words[0] to 300; the words not named stay 0
        // from the frame's initializer. parseNumber() has checked the range, so the casts lose
        // nothing.
        if (i == 0)
            parsed.frame.m_data0 = static_cast<quint8>(value);
        else
            parsed.frame.m_words[i - 1] = static_cast<quint16>(value);
    }
    *command = parsed;
    return true;
}

bool parseSendPacket(const QString &text, SSendCommand *command, QString *error)
{
    // The first colon divides the two; a later one falls into the payload, where hexToBytes()
    // refuses it.
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return fail(error, QStringLiteral("a packet is CODE:HEX: %1").arg(quoted(text)));
    QString codeText = text.left(colon).trimmed();
    if (codeText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        codeText = codeText.mid(2);
    // At most four digits fit the 16-bit code, so the conversion below needs no check of its own
    // and the cast cuts nothing off.
    static const QRegularExpression hexCode(QStringLiteral("^[0-9A-Fa-f]{1,4}$"));
    if (!hexCode.match(codeText).hasMatch())
        return fail(error, QStringLiteral("packet code is not 1 to 4 hex digits: %1").arg(quoted(text.left(colon))));

    SSendCommand parsed;
    parsed.kind = SSendCommand::Kind::Packet;
    parsed.code = static_cast<quint16>(codeText.toUInt(nullptr, 16));
    if (!hexToBytes(text.mid(colon + 1), &parsed.bytes, error))
        return false;
    // Counted in bytes after decoding, not in typed characters, and for the payload alone.
    if (parsed.bytes.size() > MaxPayload)
        return fail(error, QStringLiteral("packet payload longer than %1 bytes").arg(MaxPayload));
    *command = parsed;
    return true;
}

namespace {

// The value of a hex digit, or -1.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The escape at text[i] (just after the backslash): appends its byte and
// returns the index after it, or -1.
int unescape(const QString &text, int i, QByteArray *bytes)
{
    // The text ends with a lone backslash.
    if (i >= text.size())
        return -1;
    // Escapes of one character. "x" and the octal digits are not among them and are read below, so
    // \0 is an octal escape of one digit.
    static const QHash<QChar, char> simple {
        {QLatin1Char('a'), '\a'},  {QLatin1Char('b'), '\b'}, {QLatin1Char('e'), '\x1b'}, {QLatin1Char('f'), '\f'},
        {QLatin1Char('n'), '\n'},  {QLatin1Char('r'), '\r'}, {QLatin1Char('t'), '\t'},   {QLatin1Char('v'), '\v'},
        {QLatin1Char('\\'), '\\'}, {QLatin1Char('"'), '"'},  {QLatin1Char('\''), '\''},  {QLatin1Char('?'), '?'},
    };
    const QChar c = text.at(i);
    if (simple.contains(c)) {
        bytes->append(simple.value(c));
        return i + 1;
    }
    int value = 0;
    int end = i;
    // For "x41" the loop reads the two digits after the x: 4, then 4 * 16 + 1 = 65. It stops at
    // two, where C would go on: \x414 is the byte 0x41 and then the character "4".
    if (c == QLatin1Char('x')) {
        // One or two hex digits.
        for (end = i + 1; end < text.size() && end < i + 3 && hexValue(text.at(end)) >= 0; ++end)
            value = value * 16 + hexValue(text.at(end));
        if (end == i + 1)
            return -1;
    } else {
        // One to three octal digits, at most \377.
        for (; end < text.size() && end < i + 3 && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('7');
             ++end)
            value = value * 8 + (text.at(end).unicode() - '0');
        // No digit read means an unknown escape, such as \q. Three digits can reach \777, which is
        // 511 and fits no byte; \101 gives 65.
        if (end == i || value > 0xFF)
            return -1;
    }
    bytes->append(static_cast<char>(value));
    return end;
}

} // namespace

bool parseSendText(const QString &text, SSendCommand *command, QString *error)
{
    SSendCommand parsed;
    parsed.kind = SSendCommand::Kind::Text;
    int i = 0;
    while (i < text.size()) {
        const int backslash = text.indexOf(QLatin1Char('\\'), i);
        // Plain text goes out as UTF-8, so one character may be several bytes, while an escape
        // adds exactly one byte. With AT\r typed, "AT" is added here, the backslash is at 2, and
        // unescape() starts at 3 and returns 4, the end. Without a backslash, -1 takes all that is
        // left.
        parsed.bytes += text.mid(i, backslash < 0 ? -1 : backslash - i).toUtf8();
        if (backslash < 0)
            break;
        i = unescape(text, backslash + 1, &parsed.bytes);
        // Four characters are the longest an escape can be (\x41, \377).
        if (i < 0)
            return fail(error, QStringLiteral("not an escape: %1").arg(quoted(text.mid(backslash, 4))));
    }
    if (parsed.bytes.isEmpty())
        return fail(error, QStringLiteral("no text to send"));
    *command = parsed;
    return true;
}

bool parseSendFile(const QString &path, SSendCommand *command, QString *error)
{
    const QFileInfo file(path);
    if (!file.exists())
        return fail(error, QStringLiteral("there is no file %1").arg(quoted(path)));
    if (file.isDir())
        return fail(error, QStringLiteral("%1 is a folder").arg(quoted(path)));
    // A file goes out as far as its size, at the line's pace: a pipe or a
    // device has none, and would not end (/dev/zero) or hold the run.
    if (!file.isFile())
        return fail(error, QStringLiteral("%1 is not a regular file but a pipe or a device: copy what it gives into a "
                                          "file first")
                               .arg(quoted(path)));
    // Opened only to learn now whether it can be read. It is closed again on return, and only the
    // path is kept.
    QFile readable(path);
    if (!readable.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read %1: %2").arg(quoted(path), readable.errorString()));
    // A size of 0 alone is no fault: a file that is really empty gives nothing to this read and is
    // accepted.
    if (readable.size() == 0 && !readable.read(1).isEmpty())
        return fail(error, QStringLiteral("the size of %1 is not known before it is read (a file the system makes "
                                          "as it is read, as in /proc): copy it into a file first")
                               .arg(quoted(path)));
    SSendCommand parsed;
    parsed.kind = SSendCommand::Kind::File;
    parsed.path = path;
    *command = parsed;
    return true;
}

bool parseSendLine(const QString &line, SSendCommand *command, QString *error, SendFiles files)
{
    const QString typed = line.trimmed();
    // Any whitespace ends the word, a tab too. For "  text  hi " the word ends at 4 in the trimmed
    // line, which itself starts at 2 in the line as typed, so the text starts at 2 + 4 + 1 = 7: "
    // hi ", with its second blank and its last one.
    const int space = typed.indexOf(QRegularExpression(QStringLiteral("\\s")));
    QString word = (space < 0 ? typed : typed.left(space)).toLower();
    const QString rest = space < 0 ? QString() : typed.mid(space + 1);
    // Text and paths keep their own blanks: the rest of the line as typed.
    const QString asTyped = space < 0 ? QString() : line.mid(line.indexOf(typed) + space + 1);
    // The word is in lower case already, so "--SEND-HEX" matches too; 7 is the length of the
    // prefix.
    if (word.startsWith(QLatin1String("--send-")))
        word = word.mid(7);
    if (word == QLatin1String("hex"))
        return parseSendHex(rest, command, error);
    if (word == QLatin1String("frame"))
        return parseSendFrame(rest, command, error);
    if (word == QLatin1String("packet"))
        return parseSendPacket(rest, command, error);
    if (word == QLatin1String("text"))
        return parseSendText(asTyped, command, error);
    if (word == QLatin1String("file")) {
        if (files == SendFiles::Refused)
            return fail(error, QStringLiteral("files are sent only from this machine"));
        return parseSendFile(asTyped, command, error);
    }
    // An empty line ends here as well, its word being empty.
    return fail(error, QStringLiteral("a line is \"hex BYTES\", \"frame D0,W1,...,W8\", \"packet CODE:HEX\", "
                                      "\"text TEXT\" or \"file PATH\""));
}
