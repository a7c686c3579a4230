// SPDX-License-Identifier: MIT
#include "cterminaltext.h"

#include <array>
#include <cstring>

namespace {

// What one byte is, met in text.
enum ByteClass : unsigned char {
    Plain, // printable ASCII, BEL, BS, TAB: to the terminal as it is
    CarriageReturn,
    LineFeed,
    Shown, // a control byte, DEL, or a byte that starts no UTF-8: shown as \xHH
    // Those above are one byte each, those below may begin more.
    Escape,
    Lead2, // the first of two UTF-8 bytes
    Lead3,
    Lead4,
};

constexpr std::array<unsigned char, 256> classes()
{
    std::array<unsigned char, 256> table {};
    for (int b = 0; b < 256; ++b) {
        unsigned char c = Shown;
        if ((b >= 0x20 && b < 0x7F) || b == 0x07 || b == 0x08 || b == 0x09)
            c = Plain;
        else if (b == '\r')
            c = CarriageReturn;
        else if (b == '\n')
            c = LineFeed;
        else if (b == 0x1B)
            c = Escape;
        else if (b >= 0xC2 && b <= 0xDF)
            c = Lead2;
        else if (b >= 0xE0 && b <= 0xEF)
            c = Lead3;
        else if (b >= 0xF0 && b <= 0xF4)
            c = Lead4;
        table[static_cast<size_t>(b)] = c;
    }
    return table;
}

constexpr std::array<unsigned char, 256> Classes = classes();

// What a byte of one of the classes up to Shown becomes on the screen: itself
// (padded), or \xHH.
struct SOneByte
{
    char text[4];
    unsigned char size;
};

constexpr std::array<SOneByte, 256> oneBytes()
{
    constexpr char Digits[] = "0123456789ABCDEF";
    std::array<SOneByte, 256> table {};
    for (int b = 0; b < 256; ++b) {
        if (Classes[static_cast<size_t>(b)] == Shown)
            table[static_cast<size_t>(b)] = {{'\\', 'x', Digits[b >> 4], Digits[b & 0xF]}, 4};
        else
            table[static_cast<size_t>(b)] = {{static_cast<char>(b), 0, 0, 0}, 1};
    }
    return table;
}

constexpr std::array<SOneByte, 256> OneByte = oneBytes();

// Bounds of what a sequence may hold before it is taken for noise.
constexpr int MaxEscape = 16;
constexpr int MaxCsi = 64;
constexpr int MaxOsc = 512;

const char ReverseOn[] = "\033[7m";
const char ReverseOff[] = "\033[27m";
constexpr int ReverseOffSize = sizeof ReverseOff - 1;

bool isFinal(unsigned char b)
{
    return b >= 0x40 && b <= 0x7E;
}

// The range of a UTF-8 sequence's second byte after its first: it rules out
// overlong forms, surrogates and what lies past U+10FFFF.
unsigned char secondLow(unsigned char lead)
{
    return lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
}

unsigned char secondHigh(unsigned char lead)
{
    return lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
}

bool isContinuation(unsigned char b)
{
    return b >= 0x80 && b <= 0xBF;
}

// The most a byte of text grows to on the screen: a byte shown on its own,
// \xHH in reverse video.
constexpr int MostPerByte = 4 + 4 + 5;

} // namespace

CTerminalText::CTerminalText(bool reverseVideo, bool crlf)
    : m_reverseVideo(reverseVideo)
    , m_lineEnd(crlf ? "\r\n" : "\n")
{
    // Kept when emptied: a sequence begins at every fourth byte of noise.
    m_sequence.reserve(MaxOsc + 2);
}

void CTerminalText::beginSequence(unsigned char first, qint64 timeMs)
{
    m_sequence.truncate(0);
    m_sequence.append(static_cast<char>(first));
    m_sequenceMs = timeMs;
}

void CTerminalText::setHex(bool hex, QByteArray &out)
{
    flushPending(out);
    m_hex = hex;
}

void CTerminalText::feed(const char *bytes, int size, qint64 timeMs, QByteArray &out, bool map)
{
    m_visibleEnd = -1;
    if (m_hex) {
        feedHex(bytes, size, timeMs, out);
        return;
    }
    const char *from = bytes;
    int count = size;
    if (map && !m_map.isIdentity()) {
        m_mapped.truncate(0);
        m_map.apply(bytes, size, m_mapped);
        from = m_mapped.constData();
        count = m_mapped.size();
    }
    const auto *at = reinterpret_cast<const unsigned char *>(from);
    feedMapped(at, at + count, timeMs, out);
}

void CTerminalText::feedMapped(const unsigned char *at, const unsigned char *end, qint64 timeMs, QByteArray &out)
{
    while (at < end) {
        switch (m_state) {
        case State::Text:
            at = feedText(at, end, timeMs, out);
            if (at < end && m_state == State::Text) {
                // The start of a sequence, taken a byte at a time.
                const unsigned char b = *at++;
                beginSequence(b, timeMs);
                if (Classes[b] == Escape) {
                    m_state = State::Escape;
                } else {
                    m_state = State::Utf8;
                    m_utf8Needed = Classes[b] - Lead2 + 1;
                    m_utf8Low = secondLow(b);
                    m_utf8High = secondHigh(b);
                }
            }
            break;
        case State::Utf8: {
            const unsigned char b = *at;
            if (b < m_utf8Low || b > m_utf8High) {
                beforeOutput(timeMs, out);
                endSequence(out); // cut short: shown, and this byte taken afresh
                break;
            }
            ++at;
            m_sequence.append(static_cast<char>(b));
            m_utf8Low = 0x80;
            m_utf8High = 0xBF;
            if (--m_utf8Needed > 0)
                break;
            beforeOutput(timeMs, out);
            // U+0080 to U+009F are the C1 controls, which some terminals obey.
            const bool c1 = static_cast<unsigned char>(m_sequence.at(0)) == 0xC2
                            && static_cast<unsigned char>(m_sequence.at(1)) < 0xA0;
            if (c1)
                putVisible(m_sequence.constData(), m_sequence.size(), out);
            else
                out.append(m_sequence);
            m_state = State::Text;
            break;
        }
        case State::Escape: {
            const unsigned char b = *at;
            if (b == '[' || b == ']') {
                m_sequence.append(static_cast<char>(b));
                m_state = b == '[' ? State::Csi : State::Osc;
                ++at;
            } else if (b >= 0x20 && b <= 0x2F) {
                m_sequence.append(static_cast<char>(b));
                m_state = State::EscapeIntermediate;
                ++at;
            } else if (b >= 0x30 && b <= 0x7E && b != 'P' && b != 'X' && b != '^' && b != '_') {
                // The strings that DCS, SOS, PM and APC open are left out:
                // their ESC is shown and their text is text.
                m_sequence.append(static_cast<char>(b));
                ++at;
                beforeOutput(timeMs, out);
                putEscape(out);
            } else {
                beforeOutput(timeMs, out);
                endSequence(out);
            }
            break;
        }
        case State::EscapeIntermediate: {
            const unsigned char b = *at;
            if (b >= 0x20 && b <= 0x2F && m_sequence.size() < MaxEscape) {
                m_sequence.append(static_cast<char>(b));
                ++at;
            } else if (b >= 0x30 && b <= 0x7E) {
                m_sequence.append(static_cast<char>(b));
                ++at;
                beforeOutput(timeMs, out);
                putEscape(out);
            } else {
                beforeOutput(timeMs, out);
                endSequence(out);
            }
            break;
        }
        case State::Csi: {
            const unsigned char b = *at;
            if (b >= 0x20 && b <= 0x3F && m_sequence.size() < MaxCsi) {
                m_sequence.append(static_cast<char>(b));
                ++at;
            } else if (isFinal(b)) {
                m_sequence.append(static_cast<char>(b));
                ++at;
                beforeOutput(timeMs, out);
                putCsi(out);
            } else {
                beforeOutput(timeMs, out);
                endSequence(out);
            }
            break;
        }
        case State::Osc:
        case State::OscEscape: {
            const unsigned char b = *at;
            const bool ends = (m_state == State::Osc && b == 0x07) || (m_state == State::OscEscape && b == '\\');
            if (ends) {
                m_sequence.append(static_cast<char>(b));
                ++at;
                beforeOutput(timeMs, out);
                putOsc(out);
            } else if (m_state == State::Osc && b == 0x1B) {
                m_sequence.append(static_cast<char>(b));
                m_state = State::OscEscape;
                ++at;
            } else if (m_state == State::Osc && (b >= 0x20 && b != 0x7F) && m_sequence.size() < MaxOsc) {
                m_sequence.append(static_cast<char>(b));
                ++at;
            } else {
                beforeOutput(timeMs, out);
                endSequence(out);
            }
            break;
        }
        }
    }
}

const unsigned char *CTerminalText::feedText(const unsigned char *at, const unsigned char *end, qint64 timeMs,
                                             QByteArray &out)
{
    static const char Digits[] = "0123456789ABCDEF";
    // Written straight into room made once, a byte at a time with as few
    // branches as can be: this runs for every byte of a flooded line, and on
    // noise a branch on what each byte is goes the wrong way every other time.
    const int start = out.size();
    out.resize(start + static_cast<int>(end - at) * MostPerByte);
    char *o = out.data() + start;
    const bool reverse = m_reverseVideo;
    const bool stamps = m_stamps != EventFormat::Timestamp::None;
    // Within a run of bytes shown in reverse video; a run that went on
    // from the call before goes on (its end is taken back).
    bool inRun = reverse && m_visibleEnd == start && start >= ReverseOffSize;
    if (inRun)
        o -= ReverseOffSize;
    const auto stamp = [&] {
        m_atLineStart = false;
        const QByteArray text = EventFormat::timestampBytes(m_stamps, timeMs, m_lastStampMs) + ' ';
        m_lastStampMs = timeMs;
        const int written = static_cast<int>(o - out.data());
        out.resize(out.size() + text.size());
        o = out.data() + written;
        std::memcpy(o, text.constData(), static_cast<size_t>(text.size()));
        o += text.size();
    };
    const auto endRun = [&] {
        if (inRun) {
            std::memcpy(o, ReverseOff, ReverseOffSize);
            o += ReverseOffSize;
            inRun = false;
        }
    };
    const auto shownAs = [&](const unsigned char *bytes, int size) {
        if (reverse && !inRun) {
            std::memcpy(o, ReverseOn, sizeof ReverseOn - 1);
            o += sizeof ReverseOn - 1;
            inRun = true;
        }
        for (int i = 0; i < size; ++i) {
            o[0] = '\\';
            o[1] = 'x';
            o[2] = Digits[bytes[i] >> 4];
            o[3] = Digits[bytes[i] & 0xF];
            o += 4;
        }
    };
    while (at < end) {
        const unsigned char b = *at;
        const unsigned char c = Classes[b];
        if (c <= Shown && !stamps) {
            // Text, a line's end, or a byte shown: the byte or its \xHH,
            // and in reverse video a run of shown bytes begun or ended as it
            // must be.
            const SOneByte &one = OneByte[b];
            if (reverse) {
                const bool shown = c == Shown;
                std::memcpy(o, ReverseOff, ReverseOffSize);
                o += (inRun && !shown) ? ReverseOffSize : 0;
                std::memcpy(o, ReverseOn, sizeof ReverseOn - 1);
                o += (!inRun && shown) ? sizeof ReverseOn - 1 : 0;
                inRun = shown;
            }
            std::memcpy(o, one.text, 4);
            o += one.size;
            ++at;
            continue;
        }
        if (c == Plain || c == CarriageReturn || c == LineFeed) {
            // With stamps: each line's first byte brings its stamp.
            endRun();
            if (c == LineFeed) {
                *o++ = '\n';
                m_atLineStart = true;
            } else {
                if (c == Plain && m_atLineStart)
                    stamp();
                *o++ = static_cast<char>(b);
            }
            ++at;
        } else if (c == Escape) {
            break;
        } else if (c == Shown) {
            if (m_atLineStart)
                stamp();
            shownAs(at, 1);
            ++at;
        } else {
            const int needed = c - Lead2 + 1;
            // How much of a sequence is there: the lead and the
            // continuation bytes that fit it, before one that does not.
            int fits = 1;
            if (at + 1 < end && at[1] >= secondLow(b) && at[1] <= secondHigh(b)) {
                fits = 2;
                while (fits <= needed && at + fits < end && isContinuation(at[fits]))
                    ++fits;
            }
            if (fits <= needed && at + fits == end)
                break; // its rest may come with the next read
            if (stamps && m_atLineStart)
                stamp();
            if (fits == needed + 1 && !(b == 0xC2 && at[1] < 0xA0)) {
                endRun();
                std::memcpy(o, at, static_cast<size_t>(fits));
                o += fits;
            } else {
                // Cut short (the byte that did not fit is taken afresh), or
                // one of the C1 controls, which some terminals obey.
                shownAs(at, fits);
            }
            at += fits;
        }
    }
    endRun();
    out.resize(static_cast<int>(o - out.data()));
    if (!stamps && o > out.data() + start)
        m_atLineStart = o[-1] == '\n';
    m_visibleEnd = reverse && out.endsWith(ReverseOff) ? out.size() : -1;
    return at;
}

void CTerminalText::feedHex(const char *bytes, int size, qint64 timeMs, QByteArray &out)
{
    if (size == 0)
        return;
    startLine(out);
    QByteArray stamp;
    if (m_stamps != EventFormat::Timestamp::None) {
        stamp = EventFormat::timestampBytes(m_stamps, timeMs, m_lastStampMs) + ' ';
        m_lastStampMs = timeMs;
    }
    QByteArray rows;
    EventFormat::appendHexRows(QByteArray::fromRawData(bytes, size), stamp, stamp, rows);
    // Without the terminal's own output processing a line feed only moves down.
    out.append(m_lineEnd.size() == 1 ? rows : rows.replace('\n', m_lineEnd));
    out.append(m_lineEnd);
    m_atLineStart = true;
}

void CTerminalText::beforeOutput(qint64 timeMs, QByteArray &out)
{
    if (!m_atLineStart)
        return;
    m_atLineStart = false;
    if (m_stamps == EventFormat::Timestamp::None)
        return;
    out.append(EventFormat::timestampBytes(m_stamps, timeMs, m_lastStampMs));
    out.append(' ');
    m_lastStampMs = timeMs;
}

void CTerminalText::putVisible(const char *bytes, int size, QByteArray &out)
{
    static const char Digits[] = "0123456789ABCDEF";
    if (m_reverseVideo) {
        // One run of reverse video for bytes shown one after the other.
        if (m_visibleEnd == out.size())
            out.chop(ReverseOffSize);
        else
            out.append(ReverseOn);
    }
    // What is printable of a broken sequence reads as itself; the rest, and
    // the backslash that would make \xHH ambiguous, as \xHH.
    for (int i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out.append(static_cast<char>(b));
            continue;
        }
        const char hex[4] = {'\\', 'x', Digits[b >> 4], Digits[b & 0xF]};
        out.append(hex, 4);
    }
    if (m_reverseVideo) {
        out.append(ReverseOff);
        m_visibleEnd = out.size();
    }
}

void CTerminalText::endSequence(QByteArray &out)
{
    putVisible(m_sequence.constData(), m_sequence.size(), out);
    m_sequence.truncate(0);
    m_state = State::Text;
}

void CTerminalText::putEscape(QByteArray &out)
{
    const char final = m_sequence.back();
    if (m_sequence.size() == 2) {
        if (final == 'c') // a reset: scroll region and all
            m_statusHit = true;
        else if (final == '7')
            m_savedCursor = true;
        else if (final == '8')
            m_savedCursor = false;
    }
    out.append(m_sequence);
    m_sequence.truncate(0);
    m_state = State::Text;
}

void CTerminalText::putCsi(QByteArray &out)
{
    const char final = m_sequence.back();
    const QByteArray parameters = m_sequence.mid(2, m_sequence.size() - 3);
    const bool plain = parameters.isEmpty() || (parameters.at(0) >= '0' && parameters.at(0) <= ';');
    if (final == 'J' || final == 'r' || ((final == 'h' || final == 'l') && !plain))
        m_statusHit = true; // cleared, a region reset, another screen
    if (plain && parameters.isEmpty() && final == 's')
        m_savedCursor = true;
    else if (plain && parameters.isEmpty() && final == 'u')
        m_savedCursor = false;
    if (final == 'r' && plain && m_rows > 1) {
        // A region down to the last row would scroll the status row with it.
        const QList<QByteArray> margins = parameters.split(';');
        const int top = margins.value(0).toInt();
        int bottom = margins.size() > 1 ? margins.at(1).toInt() : 0;
        if (bottom <= 0 || bottom > m_rows - 1)
            bottom = m_rows - 1;
        out.append("\033[" + QByteArray::number(qMax(1, top)) + ';' + QByteArray::number(bottom) + 'r');
    } else {
        out.append(m_sequence);
    }
    m_sequence.truncate(0);
    m_state = State::Text;
}

void CTerminalText::putOsc(QByteArray &out)
{
    // ESC ] number ; text: titles and links pass; the rest (the clipboard,
    // colours asked back, notifications) is shown.
    const int start = 2;
    int digits = start;
    while (digits < m_sequence.size() && m_sequence.at(digits) >= '0' && m_sequence.at(digits) <= '9')
        ++digits;
    const QByteArray number = m_sequence.mid(start, digits - start);
    const bool separated = digits < m_sequence.size() && m_sequence.at(digits) == ';';
    // A title is text: UTF-8 without the C1 controls (0x9C would end it).
    const QString title = QString::fromUtf8(m_sequence);
    bool clean = title.toUtf8() == m_sequence;
    for (const QChar c : title)
        clean = clean && !(c.unicode() >= 0x80 && c.unicode() < 0xA0);
    const bool allowed = clean && separated && (number == "0" || number == "1" || number == "2" || number == "8");
    if (allowed) {
        out.append(m_sequence);
        m_sequence.truncate(0);
        m_state = State::Text;
    } else {
        endSequence(out);
    }
}

void CTerminalText::flushPending(QByteArray &out)
{
    if (m_state == State::Text)
        return;
    m_visibleEnd = -1;
    beforeOutput(m_sequenceMs, out);
    endSequence(out);
}

void CTerminalText::startLine(QByteArray &out)
{
    flushPending(out);
    if (!m_atLineStart)
        out.append(m_lineEnd);
    m_atLineStart = true;
}

bool CTerminalText::takeStatusHit()
{
    const bool hit = m_statusHit;
    m_statusHit = false;
    return hit;
}
