/*
 * Turns typed text with backslash escapes into the bytes to send, in one pass from left to right.
 * Plain characters become UTF-8, while \xHH adds exactly one byte of any value. *bytes is written
 * only on success, so a failed parse leaves the caller's bytes as they were.
 */
#include "textescapes.h"

namespace {

// Returns false so that a caller can report and leave in one statement; `error` may be null.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

int hexDigit(QChar c)
{
    // toLatin1() gives 0 for a character outside Latin-1, which ends as -1 below.
    const char l = c.toLatin1();
    if (l >= '0' && l <= '9')
        return l - '0';
    if (l >= 'a' && l <= 'f')
        return l - 'a' + 10;
    if (l >= 'A' && l <= 'F')
        return l - 'A' + 10;
    return -1;
}

} // namespace

bool parseEscapedText(const QString &text, QByteArray *bytes, QString *error)
{
    QByteArray parsed;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\')) {
            // A character and, for a surrogate pair, its second half.
            const int length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            // Half a surrogate pair has no UTF-8 form, so both halves are converted together.
            parsed += text.mid(i, length).toUtf8();
            i += length - 1;
            continue;
        }
        if (i + 1 >= text.size())
            return fail(error, QStringLiteral("a \\ at the end escapes nothing (\\\\ sends one)"));
        const QChar escape = text[++i];
        switch (escape.unicode()) {
        case 'n': parsed += '\n'; break;
        case 'r': parsed += '\r'; break;
        case 't': parsed += '\t'; break;
        case '0': parsed += '\0'; break;
        case '\\': parsed += '\\'; break;
        case 'x': {
            // For \x1B, 1 and 11 give 1 * 16 + 11 = 27. A digit past the end of the text counts as
            // -1 and fails.
            const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return fail(error, QStringLiteral("\\x takes exactly two hex digits: \"%1\"").arg(text.mid(i - 1, 4)));
            parsed += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return fail(error, QStringLiteral("unknown escape \\%1 (known: \\n \\r \\t \\0 \\\\ \\xHH)").arg(escape));
        }
    }
    if (parsed.isEmpty())
        return fail(error, QStringLiteral("no bytes to send"));
    *bytes = parsed;
    return true;
}
