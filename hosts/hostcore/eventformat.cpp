// SPDX-License-Identifier: MIT
#include "eventformat.h"

#include "linesettingstext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <charconv>
#include <cstring>
#include <iterator>

namespace EventFormat {

namespace {

// What each kind of event is called, what it is about and what it carries:
// one row per kind, for the text and the JSON form alike.
enum class Carries { Message, PortAndBaud, PortAndReason, Frame, Packet, Bytes, Text, File, Lines };

// The name is not unique: six kinds of send share "sent", and sentAs tells them apart. BytesOut
// has the name "tx" and a null sentAs, so it is written without a kind.
struct KindInfo
{
    SHostEvent::Kind kind;
    const char *name; // the text form's label and the JSON form's "event"
    const char *sentAs; // for what the host sent: the kind of send, else null
    Topic topic;
    Carries carries;
};

using Kind = SHostEvent::Kind;

// The position of a row is its key: kindInfo() indexes this table with the number of the kind. A
// kind added in the middle of the enum needs its row at the same place, and one added at the end
// needs its row here too, since the check below walks the rows and not the enum.
constexpr KindInfo Kinds[] = {
    {Kind::Info, "info", nullptr, Topic::State, Carries::Message},
    {Kind::Opened, "opened", nullptr, Topic::State, Carries::PortAndBaud},
    {Kind::Lost, "lost", nullptr, Topic::State, Carries::PortAndReason},
    {Kind::Reopened, "reopened", nullptr, Topic::State, Carries::PortAndBaud},
    {Kind::Warning, "warning", nullptr, Topic::State, Carries::Message},
    {Kind::FrameIn, "frame", nullptr, Topic::Received, Carries::Frame},
    {Kind::PacketIn, "packet", nullptr, Topic::Received, Carries::Packet},
    {Kind::BytesIn, "rx", nullptr, Topic::Bytes, Carries::Bytes},
    {Kind::BytesOut, "tx", nullptr, Topic::Bytes, Carries::Bytes},
    {Kind::FrameOut, "sent", "frame", Topic::Sent, Carries::Frame},
    {Kind::PacketOut, "sent", "packet", Topic::Sent, Carries::Packet},
    {Kind::RawOut, "sent", "hex", Topic::Sent, Carries::Bytes},
    {Kind::Error, "error", nullptr, Topic::State, Carries::Message},
    {Kind::TextOut, "sent", "text", Topic::Sent, Carries::Text},
    {Kind::FileOut, "sent", "file", Topic::Sent, Carries::File},
    {Kind::LinesChanged, "lines", nullptr, Topic::State, Carries::Lines},
};

// A row is found by its kind's number.
constexpr bool rowsInKindOrder()
{
    for (size_t row = 0; row < std::size(Kinds); ++row) {
        if (static_cast<size_t>(Kinds[row].kind) != row)
            return false;
    }
    return true;
}
static_assert(rowsInKindOrder(), "one row per kind, in the order of SHostEvent::Kind");

// No search: the number of the kind is the row. The assertion is compiled out of release builds,
// so a caller must pass a real enumerator with a row of its own.
const KindInfo &kindInfo(SHostEvent::Kind kind)
{
    const auto row = static_cast<size_t>(kind);
    Q_ASSERT(row < std::size(Kinds) && Kinds[row].kind == kind);
    return Kinds[row];
}

// A change of the control lines: what changed, then all six.
QString linesChangedText(const SHostEvent &event)
{
    QStringList changes;
    for (const LineSettingsText::SControlLineName &name : LineSettingsText::ControlLineNames) {
        if (event.changedLines() & name.line)
            changes.append(QLatin1String(name.name)
                           + ((event.lines() & name.line) ? QStringLiteral(" rose") : QStringLiteral(" fell")));
    }
    return changes.join(QStringLiteral(", ")) + QStringLiteral(": ") + LineSettingsText::linesText(event.lines());
}

// Writes the state of each line as a JSON true or false under its key, then the keys of those that
// changed as an array. The comparison with 0 makes the value a boolean rather than the number of
// the bit.
void insertLinesChanged(const SHostEvent &event, QJsonObject &object)
{
    QJsonArray changed;
    for (const LineSettingsText::SControlLineName &name : LineSettingsText::ControlLineNames) {
        object.insert(QLatin1String(name.key), (event.lines() & name.line) != 0);
        if (event.changedLines() & name.line)
            changed.append(QLatin1String(name.key));
    }
    object.insert(QStringLiteral("changed"), changed);
}

// The local time of one second, formatted once: turning UTC into local time
// reads the zone data each time, too slow for an event per frame.
struct SLocalSecond
{
    qint64 second = -1; // since the epoch
    QString date; // yyyy-MM-dd
    QString time; // HH:mm:ss
    QString offset; // Z or +hh:mm
    QByteArray isoDateTime; // yyyy-MM-ddTHH:mm:ss, for the frames' JSON
    QByteArray isoOffset;
    QByteArray timeBytes; // HH:mm:ss, for the text form
};

// The reference is to this thread's one cached second: the next call on the same thread with
// another second overwrites it, so use or copy it before asking again. Being per thread, the cache
// needs no lock.
const SLocalSecond &localSecond(qint64 timeMs)
{
    thread_local SLocalSecond cached;
    // Rounds down for times before the epoch too, where plain division rounds towards zero: -1 ms
    // gives (-1 - 999) / 1000 = -1, the second it lies in, and -1001 ms gives -2.
    const qint64 second = timeMs >= 0 ? timeMs / 1000 : (timeMs - 999) / 1000;
    if (second != cached.second) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second);
        // Qt writes no offset for a plain local time in ISODate. Converted to a fixed offset from
        // UTC, the same moment ends in +hh:mm, or in Z when the offset is 0.
        const QString iso = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
        cached.second = second;
        cached.date = local.toString(QStringLiteral("yyyy-MM-dd"));
        cached.time = local.toString(QStringLiteral("HH:mm:ss"));
        cached.offset = iso.mid(19); // after yyyy-MM-ddTHH:mm:ss
        cached.isoDateTime = (cached.date + QLatin1Char('T') + cached.time).toLatin1();
        cached.isoOffset = cached.offset.toLatin1();
        cached.timeBytes = cached.time.toLatin1();
    }
    return cached;
}

// ".mmm", the milliseconds of the second, as bytes for the writers that
// run for every frame.
void appendMilliseconds(QByteArray &out, qint64 timeMs)
{
    // The remainder of a negative time is negative, so 1000 is added and the remainder taken
    // again: -1 gives 999, which fits the second -1 that localSecond() finds for it. A time of
    // 1234 gives 234 either way.
    const int ms = static_cast<int>(((timeMs % 1000) + 1000) % 1000);
    const char fraction[] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                             static_cast<char>('0' + ms % 10)};
    // The array holds four characters and no terminating null, so its size is passed and must not
    // be left to be found.
    out.append(fraction, sizeof fraction);
}

// The milliseconds without the point, padded with zeros to three digits: 7 becomes 007. The
// arithmetic must stay the same as in appendMilliseconds(), or the two forms of one time would
// differ.
QString milliseconds(qint64 timeMs)
{
    return QStringLiteral("%1").arg(((timeMs % 1000) + 1000) % 1000, 3, 10, QLatin1Char('0'));
}

QString timeText(qint64 timeMs)
{
    return localSecond(timeMs).time + QLatin1Char('.') + milliseconds(timeMs);
}

// The text of frames, packets and raw bytes, written straight into bytes:
// they come by the million a second, and QString's formatting costs several
// times as much. Each writer makes its room once and fills it in place.
constexpr char HexDigits[] = "0123456789ABCDEF";

// Room for count more bytes at the end of out: where they go.
char *grow(QByteArray &out, int count)
{
    const int start = out.size();
    out.resize(start + count);
    // Resizing leaves the new bytes uninitialised, so the caller must write all count of them. The
    // pointer holds only until out is next resized.
    return out.data() + start;
}

// Fills from the right, lowest digit first, so the number comes out padded with zeros: 0x1A3 in
// four digits writes 3, A, 1, 0 and reads 01A3. Digits beyond the given width are cut off at the
// top. Returns the place after the last digit, for the next writer.
char *putHex(char *at, uint value, int digits)
{
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        at[i] = HexDigits[value & 0xF];
    return at + digits;
}

// Copies without a terminating null. The length is counted by hand at the calls and has to match
// the literal.
char *putText(char *at, const char *text, int length)
{
    std::memcpy(at, text, static_cast<size_t>(length));
    return at + length;
}

// Makes its own room, for the packet's line, where a decimal number of varying width follows and
// the whole length is not known beforehand.
void appendHex(QByteArray &out, uint value, int digits)
{
    putHex(grow(out, digits), value, digits);
}

// Sixteen characters hold any 32-bit value, which has at most ten digits, so the result of
// to_chars needs no error check. It writes no terminating null; the length comes from the end
// pointer.
void appendNumber(QByteArray &out, unsigned value)
{
    char digits[16];
    out.append(digits, static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

// As hexBytes() has it: two digits a byte, a space between. count > 0.
char *putHexBytes(char *at, const char *bytes, int count)
{
    // Writes count * 3 - 1 characters, which the caller must have made room for: three bytes
    // become "0A 1B 2C", eight characters.
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            *at++ = ' ';
        at = putHex(at, static_cast<quint8>(bytes[i]), 2);
    }
    return at;
}

void appendFrameText(QByteArray &out, const SComFrame &frame)
{
    const int words = static_cast<int>(std::size(frame.m_words));
    // Must be exactly what is written below, since out already has its final size: 7 for "data
    // 0x", 2 digits, 7 for "  words", then a space and four digits a word. Eight words make 56.
    char *at = grow(out, 7 + 2 + 7 + words * 5);
    at = putHex(putText(at, "data 0x", 7), frame.m_data0, 2);
    at = putText(at, "  words", 7);
    for (quint16 word : frame.m_words) {
        *at++ = ' ';
        at = putHex(at, word, 4);
    }
}

void appendPacketText(QByteArray &out, const SPacketHeader &packet, const QByteArray &payload)
{
    out.append("code 0x");
    appendHex(out, packet.m_code, 4);
    out.append("  length ");
    appendNumber(out, packet.m_length);
    out.append("  payload ");
    // No bytes would ask grow() for 0 * 3 - 1 = -1 characters, so an empty payload is a dash.
    if (payload.isEmpty())
        out.append('-');
    else
        putHexBytes(grow(out, payload.size() * 3 - 1), payload.constData(), payload.size());
}

// One row of the hex view: up to HexRowBytes bytes, their hex padded to the
// width of a full row, then the bytes again with what is not printable ASCII
// as dots.
constexpr int HexRowBytes = 16;
// 16 * 3 - 1 = 47: two digits a byte and 15 spaces between them.
constexpr int HexColumnWidth = HexRowBytes * 3 - 1;
void appendHexRow(QByteArray &out, const char *bytes, int count)
{
    // count is 1 to HexRowBytes; a larger one would make the padding below negative. Three bytes
    // take 47 + 3 + 3 + 1 = 54 characters: the hex column, the opening "  |", the bytes as text
    // and the closing bar.
    char *at = grow(out, HexColumnWidth + 3 + count + 1);
    char *const ascii = putHexBytes(at, bytes, count);
    // Blanks from where the hex ended to the full width, so that the text column lines up under
    // longer rows: three bytes leave 47 - 8 = 39.
    std::memset(ascii, ' ', static_cast<size_t>(HexColumnWidth - (ascii - at)));
    at = putText(at + HexColumnWidth, "  |", 3);
    for (int i = 0; i < count; ++i) {
        const auto code = static_cast<quint8>(bytes[i]);
        *at++ = code >= 0x20 && code < 0x7F ? bytes[i] : '.';
    }
    *at = '|';
}

// QJsonObject keeps its keys sorted, so the order in which the callers insert them does not show
// in the output. Compact puts the object on one line.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The JSON of frames and packets, written straight into bytes: they come by
// the million a second, and a QJsonObject for each costs several times as
// much. The same text QJsonDocument writes: keys in its sorted order, whole
// numbers as digits.
class CJsonWriter
{
public:
    explicit CJsonWriter(QByteArray &out)
        : m_out(out)
    {
    }

    // Appends as it is, without JSON escaping: only for literals and table names that hold nothing
    // to escape.
    CJsonWriter &text(const char *text)
    {
        m_out.append(text);
        return *this;
    }
    CJsonWriter &number(unsigned value)
    {
        appendNumber(m_out, value);
        return *this;
    }
    CJsonWriter &bytes(const QByteArray &bytes)
    {
        m_out.append(bytes);
        return *this;
    }
    // "event":"sent","kind":"frame", or "event":"frame"
    CJsonWriter &name(const KindInfo &info)
    {
        text(",\"event\":\"").text(info.name);
        // Closes the value "sent" and leaves that of the kind open; the quote after this branch
        // closes whichever came last.
        if (info.sentAs)
            text("\",\"kind\":\"").text(info.sentAs);
        return text("\"");
    }
    CJsonWriter &time(qint64 timeMs)
    {
        const SLocalSecond &local = localSecond(timeMs);
        // Starts with a comma, as name() does, so neither can write an object's first key.
        text(",\"time\":\"").bytes(local.isoDateTime);
        appendMilliseconds(m_out, timeMs);
        return bytes(local.isoOffset).text("\"");
    }

private:
    QByteArray &m_out;
};

// The calls follow the sorted order of the keys: data0, event, kind (for a frame sent), time,
// words. A new key has to go in at its sorted place.
void appendFrameJson(const KindInfo &info, const SHostEvent &event, QByteArray &out)
{
    CJsonWriter json(out);
    json.text("{\"data0\":").number(event.frame.m_data0).name(info).time(event.timeMs).text(",\"words\":[");
    for (size_t i = 0; i < std::size(event.frame.m_words); ++i) {
        if (i > 0)
            json.text(",");
        json.number(event.frame.m_words[i]);
    }
    json.text("]}");
}

// Sorted order again: code, event, kind (for a packet sent), length, payload, time. The length is
// the header's; an empty payload is an empty string here, where the text form has a dash.
void appendPacketJson(const KindInfo &info, const SHostEvent &event, QByteArray &out)
{
    CJsonWriter json(out);
    json.text("{\"code\":").number(event.packet.m_code).name(info).text(",\"length\":").number(event.packet.m_length);
    // As hexBytes() has it.
    json.text(",\"payload\":\"").bytes(event.bytes.toHex(' ').toUpper()).text("\"").time(event.timeMs).text("}");
}

} // namespace

// Not enough to tell two kinds apart: everything the host sent, but for BytesOut, is called
// "sent".
QString name(SHostEvent::Kind kind)
{
    return QLatin1String(kindInfo(kind).name);
}

Topic topic(SHostEvent::Kind kind)
{
    return kindInfo(kind).topic;
}

// The milliseconds belong between the seconds and the offset, which is why the cache keeps the
// parts separate. CJsonWriter::time() writes the same form as bytes, so change both together.
QString isoTime(qint64 timeMs)
{
    const SLocalSecond &local = localSecond(timeMs);
    return local.date + QLatin1Char('T') + local.time + QLatin1Char('.') + milliseconds(timeMs) + local.offset;
}

QString timestamp(Timestamp style, qint64 timeMs, qint64 previousMs)
{
    switch (style) {
    case Timestamp::None:
        return QString();
    case Timestamp::Time:
        return timeText(timeMs);
    case Timestamp::DateTime:
        return localSecond(timeMs).date + QLatin1Char(' ') + timeText(timeMs);
    case Timestamp::Delta:
        // Seconds since the previous event, right-justified to nine characters: 1234 ms later is
        // "+1.234" after three blanks. A previousMs of 0 or less means there was none and gives
        // +0.000.
        return QStringLiteral("+%1")
            .arg(previousMs > 0 ? (timeMs - previousMs) / 1000.0 : 0.0, 0, 'f', 3)
            .rightJustified(9);
    }
    return QString();
}

QString text(const SHostEvent &event)
{
    return timeText(event.timeMs) + QLatin1Char(' ') + textWithoutTime(event);
}

QString textAsText(const SHostEvent &bytes)
{
    QByteArray text;
    appendTextAsText(bytes.kind, bytes.bytes.constData(), bytes.bytes.size(), text);
    return QString::fromLatin1(text);
}

// The count is of the bytes as received, not of the escaped text: the letter A and a newline count
// 2, though their text has three characters.
QString jsonAsText(const SHostEvent &bytes)
{
    return compact(QJsonObject {
        {QStringLiteral("time"), isoTime(bytes.timeMs)},
        {QStringLiteral("event"), QLatin1String(kindInfo(bytes.kind).name)},
        {QStringLiteral("count"), bytes.bytes.size()},
        {QStringLiteral("text"), escapedText(bytes.bytes)},
    });
}

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QStringList hexRows(const QByteArray &bytes)
{
    QStringList rows;
    QByteArray row;
    for (int start = 0; start < bytes.size(); start += HexRowBytes) {
        // appendHexRow() adds to what is there, so the row of the previous round has to go first.
        row.truncate(0);
        appendHexRow(row, bytes.constData() + start, qMin(HexRowBytes, bytes.size() - start));
        rows.append(QString::fromLatin1(row));
    }
    return rows;
}

// Newlines go between rows, with none after the last. Empty bytes append nothing at all, not even
// firstPrefix.
void appendHexRows(const QByteArray &bytes, const QByteArray &firstPrefix, const QByteArray &prefix, QByteArray &utf8)
{
    for (int start = 0; start < bytes.size(); start += HexRowBytes) {
        if (start > 0)
            utf8.append('\n');
        utf8.append(start == 0 ? firstPrefix : prefix);
        appendHexRow(utf8, bytes.constData() + start, qMin(HexRowBytes, bytes.size() - start));
    }
}

void appendTextWithoutTime(const SHostEvent &event, QByteArray &utf8)
{
    const KindInfo &info = kindInfo(event.kind);
    // The fast path below is for received frames and packets only. Those sent also carry a "frame"
    // or "packet" before the body, which textWithoutTime() adds.
    if (info.sentAs || (info.carries != Carries::Frame && info.carries != Carries::Packet)) {
        utf8.append(textWithoutTime(event).toUtf8());
        return;
    }
    const int start = utf8.size();
    utf8.append(info.name);
    // Counted from start, since out may already hold a timestamp: "frame" gets three blanks, and
    // the one after them puts the body at the tenth column, as in textWithoutTime().
    utf8.append(8 - (utf8.size() - start), ' ');
    utf8.append(' ');
    if (info.carries == Carries::Frame)
        appendFrameText(utf8, event.frame);
    else
        appendPacketText(utf8, event.packet, event.bytes);
}

QByteArray timestampBytes(Timestamp style, qint64 timeMs, qint64 previousMs)
{
    if (style != Timestamp::Time)
        return timestamp(style, timeMs, previousMs).toLatin1();
    // A copy that shares the cached bytes until the append below detaches it, so the cache itself
    // stays without milliseconds.
    QByteArray stamp = localSecond(timeMs).timeBytes;
    appendMilliseconds(stamp, timeMs);
    return stamp;
}

QString csvHeader()
{
    return QStringLiteral("time,data0,w1,w2,w3,w4,w5,w6,w7,w8");
}

// For an event that carries a frame. The fields must keep the order of csvHeader(); they are a
// time and plain decimal numbers, so none needs quoting.
QString csvRow(const SHostEvent &frame)
{
    QStringList fields {isoTime(frame.timeMs), QString::number(frame.frame.m_data0)};
    for (quint16 word : frame.frame.m_words)
        fields.append(QString::number(word));
    return fields.join(QLatin1Char(','));
}

QString textWithoutTime(const SHostEvent &event)
{
    const KindInfo &info = kindInfo(event.kind);
    QString body;
    switch (info.carries) {
    case Carries::Message:
        body = event.text;
        break;
    case Carries::PortAndBaud:
        body = QStringLiteral("%1 at %2 baud").arg(printable(event.port)).arg(event.baudRate);
        break;
    case Carries::PortAndReason:
        body = QStringLiteral("%1: %2").arg(printable(event.port), event.text);
        break;
    case Carries::Frame: {
        QByteArray text;
        appendFrameText(text, event.frame);
        body = QString::fromLatin1(text);
        break;
    }
    case Carries::Packet: {
        QByteArray text;
        appendPacketText(text, event.packet, event.bytes);
        body = QString::fromLatin1(text);
        break;
    }
    case Carries::Bytes:
        body = hexBytes(event.bytes);
        break;
    case Carries::Text:
        body = QLatin1Char('"') + escapedText(event.bytes) + QLatin1Char('"');
        break;
    case Carries::File:
        // Both values are put in by one arg() call, in a single pass, so a % in the file's path is
        // not taken for a place marker.
        body = QStringLiteral("%1, %2").arg(printable(event.text), counted(event.count, "byte"));
        break;
    case Carries::Lines:
        body = linesChangedText(event);
        break;
    }
    // Gives "sent", its padding, then "frame data 0x...": the kind of send is part of the body,
    // not of the label.
    if (info.sentAs)
        body.prepend(QLatin1String(info.sentAs) + QLatin1Char(' '));
    return QString::fromLatin1(info.name).leftJustified(8) + QLatin1Char(' ') + body;
}

void appendJson(const SHostEvent &event, QByteArray &utf8)
{
    const KindInfo &info = kindInfo(event.kind);
    // This and json() call each other: frames and packets are written here, everything else there.
    // Both conditions must name the same two, or the calls would never end. Sent frames and
    // packets come this way too, since name() writes their kind.
    if (info.carries == Carries::Frame)
        appendFrameJson(info, event, utf8);
    else if (info.carries == Carries::Packet)
        appendPacketJson(info, event, utf8);
    else
        utf8 += json(event).toUtf8();
}

QString json(const SHostEvent &event)
{
    const KindInfo &info = kindInfo(event.kind);
    if (info.carries == Carries::Frame || info.carries == Carries::Packet) {
        QByteArray text;
        appendJson(event, text);
        return QString::fromLatin1(text);
    }
    QJsonObject object;
    object.insert(QStringLiteral("time"), isoTime(event.timeMs));
    object.insert(QStringLiteral("event"), QLatin1String(info.name));
    if (info.sentAs)
        object.insert(QStringLiteral("kind"), QLatin1String(info.sentAs));
    switch (info.carries) {
    case Carries::Message:
        object.insert(QStringLiteral("message"), event.text);
        break;
    case Carries::PortAndBaud:
        // Not run through printable() as in the text form: the JSON writer escapes quotes and line
        // breaks itself.
        object.insert(QStringLiteral("port"), event.port);
        object.insert(QStringLiteral("baud"), event.baudRate);
        break;
    case Carries::PortAndReason:
        object.insert(QStringLiteral("port"), event.port);
        object.insert(QStringLiteral("reason"), event.text);
        break;
    case Carries::Frame:
    case Carries::Packet:
        break; // appendJson
    case Carries::Bytes:
        object.insert(QStringLiteral("count"), event.bytes.size());
        object.insert(QStringLiteral("bytes"), hexBytes(event.bytes));
        break;
    case Carries::Text:
        object.insert(QStringLiteral("count"), event.bytes.size());
        object.insert(QStringLiteral("text"), escapedText(event.bytes));
        break;
    case Carries::File:
        object.insert(QStringLiteral("path"), event.text);
        object.insert(QStringLiteral("count"), event.count);
        break;
    case Carries::Lines:
        insertLinesChanged(event, object);
        break;
    }
    return compact(object);
}

// Only 1 goes without the s: "1 byte", "0 bytes", "2 bytes". The thing must therefore form its
// plural with a plain s.
QString counted(qint64 n, const char *thing)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(thing)).arg(n == 1 ? "" : "s");
}

QString printable(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean) {
        // Line and paragraph separators (U+2028, U+2029) end a line where
        // a terminal or a log reader takes them as such.
        const QChar::Category category = c.category();
        // Other_Format covers direction marks and zero-width characters, which would reorder or
        // hide text. Each character is replaced by one, so the length stays the same.
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char('?');
    }
    return clean;
}

// What each byte of text becomes escaped: itself, a C escape, or \xHH.
struct SEscaped
{
    // Not a terminated string: an escape of four characters fills it, and size says how many
    // count.
    char text[4];
    quint8 size;
};

constexpr std::array<SEscaped, 256> escapes()
{
    std::array<SEscaped, 256> table {};
    for (int code = 0; code < 256; ++code) {
        SEscaped &escaped = table[static_cast<size_t>(code)];
        // The backslash is kept out of the printable range and doubled, so that an escape in the
        // output cannot be confused with the same characters in the input: a received \x41 comes
        // out as \\x41.
        if (code >= 0x20 && code < 0x7F && code != '\\')
            escaped = {{static_cast<char>(code), 0, 0, 0}, 1};
        else if (code == '\\')
            escaped = {{'\\', '\\', 0, 0}, 2};
        else if (code == '\n')
            escaped = {{'\\', 'n', 0, 0}, 2};
        else if (code == '\r')
            escaped = {{'\\', 'r', 0, 0}, 2};
        else if (code == '\t')
            escaped = {{'\\', 't', 0, 0}, 2};
        else
            escaped = {{'\\', 'x', HexDigits[code >> 4], HexDigits[code & 0xF]}, 4};
    }
    return table;
}

constexpr std::array<SEscaped, 256> Escapes = escapes();

void appendEscapedText(const char *bytes, int size, QByteArray &out)
{
    // Written straight into room made once for the longest it can be, a
    // byte at a time without a branch on what it is.
    char *const first = grow(out, size * 4);
    char *at = first;
    for (int i = 0; i < size; ++i) {
        // Without the cast, a byte from 0x80 up would be a negative index where char is signed.
        const SEscaped &escaped = Escapes[static_cast<quint8>(bytes[i])];
        // Copies four bytes whatever the size, and the next escape overwrites the surplus. For A
        // and a newline, at moves by 1, then by 2. Four bytes of room for each input byte keep
        // even the last copy inside.
        std::memcpy(at, escaped.text, 4);
        at += escaped.size;
    }
    // Cuts off the unused room. The length is measured from the start of out, so what was there
    // before the call stays.
    out.resize(static_cast<int>(at - out.constData()));
}

QString escapedText(const QByteArray &bytes)
{
    QByteArray text;
    text.reserve(bytes.size());
    appendEscapedText(bytes.constData(), bytes.size(), text);
    return QString::fromLatin1(text);
}

void appendTextAsText(SHostEvent::Kind kind, const char *bytes, int size, QByteArray &out)
{
    const char *name = kindInfo(kind).name;
    const int length = static_cast<int>(std::strlen(name));
    // Takes a pointer and a size, so a part of a larger buffer can be written without a copy of
    // it.
    out.append(name, length);
    // Left-justified to eight, as every label.
    for (int pad = length; pad < 8; ++pad)
        out.append(' ');
    out.append(' ');
    appendEscapedText(bytes, size, out);
}

QString quoted(const QString &text)
{
    constexpr int Longest = 40;
    // Cut before printable() runs, which keeps the length: 40 characters are shown whole, 41
    // become the first 40 and three dots.
    const QString shown = text.size() > Longest ? text.left(Longest) + QStringLiteral("...") : text;
    return QLatin1Char('"') + printable(shown) + QLatin1Char('"');
}

} // namespace EventFormat
