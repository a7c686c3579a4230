// SPDX-License-Identifier: MIT
#include "captureformat.h"

#include "linesettingstext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace CaptureFormat {

namespace {

// A JSON number holds integers exactly up to 2^53.
constexpr double MaxExactNumber = 9007199254740992.0;
// MaxTimeUs is 10^15, about a ninth of 2^53, so a time just past the limit is still told apart
// from the limit itself.
static_assert(MaxTimeUs < MaxExactNumber, "a chunk's time is read exactly");

QByteArray jsonString(const QString &text)
{
    // QJsonDocument escapes it; the array around it is cut off.
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    // Compact output has no white space, so the brackets are exactly the first and last bytes:
    // ["COM3"] is 8 bytes, and the 6 from index 1 are the quoted string.
    return array.mid(1, array.size() - 2);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Pairs of hex digits, nothing else; false with what is wrong.
bool decodeHex(const char *hex, int size, QByteArray *bytes, QString *error)
{
    // Size 0 passes and gives no bytes; both callers refuse empty hex themselves.
    if (size % 2 != 0) {
        *error = QStringLiteral("an odd number of hex digits");
        return false;
    }
    // Sized before the digits are checked, so after a failure *bytes holds a partly written result
    // that must not be used.
    bytes->resize(size / 2);
    char *out = bytes->data();
    for (int i = 0; i < size; i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        // The digit named in the message counts from 1: in "ca0x" the pair at i = 2 fails on its
        // low digit, which is digit 4.
        if (high < 0 || low < 0) {
            *error = QStringLiteral("not hex at digit %1").arg(high < 0 ? i + 1 : i + 2);
            return false;
        }
        // For "ca", high is 12 and low is 10, which gives 0xCA.
        out[i / 2] = static_cast<char>(high << 4 | low);
    }
    return true;
}

// The form the writer gives every chunk, {"us":N,"rx":"HEX"}, read without
// a JSON parser in between: a capture of a flood holds hundreds of MB of
// these. Only a line of exactly that form, its hex good, is taken here;
// anything else goes to the parser, which says what is wrong with it.
bool parseQuick(const QByteArray &line, SChunk *chunk)
{
    // False here is no error, only "not this form". chunk->bytes may already be overwritten by
    // then, but timeUs and direction are set only once the whole line has passed.
    static const QByteArray prefix = QByteArrayLiteral("{\"us\":");
    if (!line.startsWith(prefix) || !line.endsWith("\"}"))
        return false;
    const char *p = line.constData() + prefix.size();
    const char *end = line.constData() + line.size();
    qint64 timeUs = 0;
    const char *digits = p;
    // MaxTimeUs has 16 digits, so 16 are enough, and that many cannot overflow 64 bits. A 17th
    // digit stays unread and makes the key comparison below fail.
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 16)
        timeUs = timeUs * 10 + (*p++ - '0');
    // No digits, a leading zero, or later than a capture goes: the parser says so.
    if (p == digits || (*digits == '0' && p - digits > 1) || timeUs > MaxTimeUs)
        return false;
    static const QByteArray rx = QByteArrayLiteral(",\"rx\":\"");
    static const QByteArray tx = QByteArrayLiteral(",\"tx\":\"");
    // Looks at the line's own bytes without a copy, and no further than its end, which may be
    // nearer than a whole key.
    const QByteArray key = QByteArray::fromRawData(p, static_cast<int>(qMin<qint64>(end - p, rx.size())));
    if (key != rx && key != tx)
        return false;
    // Both keys are the same length, so rx.size() also skips the tx key.
    const char *hex = p + rx.size();
    // The 2 leaves out the closing quote and brace. The size can be negative: in {"us":1,"rx":"}
    // one quote serves both the key and the ending, which gives -1.
    const qint64 hexSize = end - 2 - hex;
    QString unused;
    if (hexSize <= 0 || !decodeHex(hex, static_cast<int>(hexSize), &chunk->bytes, &unused))
        return false;
    chunk->timeUs = timeUs;
    chunk->direction = key == rx ? Direction::Received : Direction::Sent;
    return true;
}

bool parseObject(const QByteArray &line, QJsonObject *object, QString *error)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    // An array is valid JSON but is refused too, since a capture line is an object.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return false;
    }
    *object = document.object();
    return true;
}

// A whole number from 0 up to what a JSON number holds exactly.
bool wholeNumber(const QJsonValue &value, double max, qint64 *number)
{
    // A missing key gives an undefined value, which is no double, so it is refused here as well.
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // Written as a negated range so that a NaN fails too; the floor test refuses fractions such as
    // 10517.5. With max at most 2^53, the cast below is exact.
    if (!(d >= 0 && d <= max) || std::floor(d) != d)
        return false;
    *number = static_cast<qint64>(d);
    return true;
}

// ,"line":"8N1","flow":"none"
QByteArray lineSettingsFields(const SLineSettings &settings)
{
    // Starts with a comma, so the caller must have written a member of the object before it.
    return ",\"line\":" + jsonString(LineSettingsText::shortForm(settings))
           + ",\"flow\":" + jsonString(LineSettingsText::flowName(settings.flowControl));
}

// "line" and "flow" of a header or a line record into *settings; each may
// be missing (the header of an older capture) but not wrong.
bool parseLineSettings(const QJsonObject &object, SLineSettings *settings, QString *error)
{
    // A missing key leaves *settings as the caller had it, so the caller's defaults stand. If
    // "flow" is refused, the framing from "line" has already been stored.
    const QJsonValue line = object.value(QStringLiteral("line"));
    if (!line.isUndefined() && !LineSettingsText::parseShortForm(line.toString(), settings)) {
        *error = QStringLiteral("\"line\" is not a line's framing such as 8N1");
        return false;
    }
    const QJsonValue flow = object.value(QStringLiteral("flow"));
    if (!flow.isUndefined() && !LineSettingsText::parseFlow(flow.toString(), &settings->flowControl)) {
        *error = QStringLiteral("\"flow\" is none, hard or soft");
        return false;
    }
    return true;
}

// A line record's "lines": the names of the control lines that are on.
bool parseLines(const QJsonValue &value, int *lines, QString *error)
{
    *error = QStringLiteral("\"lines\" is a list of control lines' names (dtr, rts, cts, dsr, dcd, ri)");
    // The message is set ahead for both failures below, so *error holds text even on success: only
    // the return value tells.
    if (!value.isArray())
        return false;
    // Collected apart, so *lines changes only when every name is known. An empty list gives 0, all
    // lines off, which differs from the -1 of a record without "lines".
    int mask = 0;
    for (const QJsonValue &name : value.toArray()) {
        const auto found =
            std::find_if(std::begin(LineSettingsText::ControlLineNames), std::end(LineSettingsText::ControlLineNames),
                         [&](const auto &known) { return name.toString() == QLatin1String(known.key); });
        if (found == std::end(LineSettingsText::ControlLineNames))
            return false;
        mask |= found->line;
    }
    *lines = mask;
    return true;
}

} // namespace

QByteArray headerLine(const SHeader &header)
{
    // The version key goes first, so isCaptureStart() finds it within MaxHeaderLine however long
    // the strings after it are.
    return QByteArrayLiteral("{\"") + VersionKey + "\":" + QByteArray::number(header.version)
           + ",\"program\":" + jsonString(header.program) + ",\"port\":" + jsonString(header.port)
           + ",\"baud\":" + QByteArray::number(header.baudRate) + lineSettingsFields(header.line)
           + ",\"started\":" + jsonString(header.started) + '}';
}

void appendLineRecordLine(QByteArray &out, qint64 timeUs, const SLineRecord &record)
{
    out += "{\"us\":";
    out += QByteArray::number(timeUs);
    // 0 still writes "lines":[], since all lines off is a state of its own; only a negative value
    // leaves the key out.
    if (record.lines >= 0) {
        out += ",\"lines\":[";
        bool first = true;
        for (const LineSettingsText::SControlLineName &name : LineSettingsText::ControlLineNames) {
            if (!(record.lines & name.line))
                continue;
            out += first ? "\"" : ",\"";
            out += name.key;
            out += '"';
            first = false;
        }
        out += ']';
    }
    // One record may carry both parts, but it needs at least one: {"us":5} alone is refused by
    // parseChunk().
    if (record.hasSettings)
        out += lineSettingsFields(record.settings);
    out += "}\n";
}

void appendChunkLine(QByteArray &out, qint64 timeUs, Direction direction, const QByteArray &bytes)
{
    out += "{\"us\":";
    out += QByteArray::number(timeUs);
    // parseQuick() matches this form byte for byte. A space or another key order would still read,
    // but through the slower JSON parser. bytes must not be empty, as parseChunk() refuses a chunk
    // without any.
    out += direction == Direction::Received ? ",\"rx\":\"" : ",\"tx\":\"";
    out += bytes.toHex();
    out += "\"}\n";
}

int leadingBytes(const QByteArray &firstBytes)
{
    int at = firstBytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Blank lines: spaces, tabs and line ends alone.
    int lineStart = at;
    for (; at < firstBytes.size(); ++at) {
        const char c = firstBytes.at(at);
        if (c == '\n')
            lineStart = at + 1;
        else if (c != ' ' && c != '\t' && c != '\r')
            break;
    }
    // The start of the line, not of its first visible character: for a byte order mark, "\r\n" and
    // then "  {", this is 5 although the brace is at 7.
    return lineStart;
}

bool isCaptureStart(const QByteArray &firstBytes)
{
    const int start = leadingBytes(firstBytes);
    // The brace must stand right at the start, so an indented one does not count. If there is
    // none, indexOf gives -1, which never equals start.
    if (firstBytes.indexOf('{', start) != start)
        return false;
    const int end = firstBytes.indexOf('\n', start);
    const int size = qMin(end < 0 ? firstBytes.size() - start : end - start, MaxHeaderLine);
    // Only a look for the quoted key, not a parse: a damaged header still counts as a capture, and
    // parseHeader() then says what is wrong with it.
    return firstBytes.mid(start, size).contains(QByteArrayLiteral("\"") + VersionKey + '"');
}

bool parseHeader(const QByteArray &line, SHeader *header, QString *error)
{
    QJsonObject object;
    if (!parseObject(line, &object, error))
        return false;
    qint64 version = 0;
    // The version is settled before any other key is read, so a capture of another version is
    // refused for that and not for a key whose meaning changed.
    if (!wholeNumber(object.value(QLatin1String(VersionKey)), MaxExactNumber, &version)) {
        *error = QStringLiteral("\"%1\" is not a version number").arg(QLatin1String(VersionKey));
        return false;
    }
    if (version != Version) {
        *error = QStringLiteral("capture version %1 is not one this program reads (it reads version %2)")
                     .arg(version)
                     .arg(Version);
        return false;
    }
    header->version = static_cast<int>(version);
    // These strings are for information: a missing one is left empty and does not refuse the
    // capture.
    header->program = object.value(QStringLiteral("program")).toString();
    header->port = object.value(QStringLiteral("port")).toString();
    // A missing or odd rate becomes 0 instead of an error. The limit of 1e9 keeps the cast within
    // 32 bits.
    qint64 baud = 0;
    // The baud rate is the recording's, shown and kept; a capture plays at
    // its own times, whatever it says.
    header->baudRate = wholeNumber(object.value(QStringLiteral("baud")), 1e9, &baud) ? static_cast<qint32>(baud) : 0;
    header->started = object.value(QStringLiteral("started")).toString();
    return parseLineSettings(object, &header->line, error);
}

bool parseChunk(const QByteArray &line, SChunk *chunk, QString *error)
{
    if (parseQuick(line, chunk))
        return true;
    QJsonObject object;
    if (!parseObject(line, &object, error))
        return false;
    const QJsonValue time = object.value(QStringLiteral("us"));
    // Checked against 2^53 first and MaxTimeUs second, so that a whole number that is merely too
    // late, such as 10^15 + 1, gets the message that names the limit.
    if (!wholeNumber(time, MaxExactNumber, &chunk->timeUs)) {
        *error = QStringLiteral("\"us\" is not a whole number of microseconds from 0");
        return false;
    }
    if (chunk->timeUs > MaxTimeUs) {
        *error = QStringLiteral("\"us\" is %1, later than a replay can schedule (at most %2, some 31 years)")
                     .arg(chunk->timeUs)
                     .arg(MaxTimeUs);
        return false;
    }
    const bool received = object.contains(QStringLiteral("rx"));
    const bool aboutTheLine = object.contains(QStringLiteral("lines")) || object.contains(QStringLiteral("line"))
                              || object.contains(QStringLiteral("flow"));
    // "rx" or "tx" decides first: with either present the line is a chunk, and any keys about the
    // line are ignored.
    if (aboutTheLine && !received && !object.contains(QStringLiteral("tx"))) {
        chunk->direction = Direction::Line;
        // The caller may pass the same chunk for line after line, as CCaptureFile::index() does,
        // so what an earlier line left is cleared.
        chunk->bytes.clear();
        chunk->line = SLineRecord();
        const QJsonValue lines = object.value(QStringLiteral("lines"));
        if (!lines.isUndefined() && !parseLines(lines, &chunk->line.lines, error))
            return false;
        chunk->line.hasSettings = object.contains(QStringLiteral("line")) || object.contains(QStringLiteral("flow"));
        return parseLineSettings(object, &chunk->line.settings, error);
    }
    // Equal means both keys are there or neither is; either way there is no telling which bytes
    // are meant.
    if (received == object.contains(QStringLiteral("tx"))) {
        *error = QStringLiteral("a chunk has one of \"rx\" and \"tx\"");
        return false;
    }
    const QLatin1String key(received ? "rx" : "tx");
    const QJsonValue value = object.value(key);
    const QByteArray hex = value.toString().toLatin1();
    // Stands when the value is no string, as decodeHex() is then not reached to give its own
    // reason.
    QString why = QStringLiteral("not a string");
    if (!value.isString() || hex.isEmpty() || !decodeHex(hex.constData(), hex.size(), &chunk->bytes, &why)) {
        *error = QStringLiteral("\"%1\" is not hex: %2").arg(key, hex.isEmpty() && value.isString() ? "no bytes" : why);
        return false;
    }
    chunk->direction = received ? Direction::Received : Direction::Sent;
    return true;
}

} // namespace CaptureFormat
