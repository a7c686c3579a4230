// SPDX-License-Identifier: MIT
#ifndef CTERMINALTEXT_H
#define CTERMINALTEXT_H

#include "eventformat.h"
#include "linemap.h"

#include <QByteArray>

// What a device sends, made into what its terminal is given: text as it is,
// UTF-8 and the escape sequences of colours and cursor moves passed through,
// so that the terminal draws them; what is neither (a byte that is no
// UTF-8, a lone control byte, a broken or unsafe sequence) shown as \xHH,
// in reverse video where the terminal takes controls, so that no byte is
// lost and none acts on the terminal in a way the device cannot be allowed
// to (the clipboard, a title report typed back, a character set that makes
// the rest unreadable).
//
// Passed through: printable ASCII, BEL, BS, TAB, CR, LF; UTF-8 but for the
// C1 controls; ESC and a final byte (with intermediates); CSI sequences;
// OSC 0, 1, 2 (titles) and 8 (links), ended by BEL or ST. A sequence cut by
// the end of a read waits for the next one (hasPending(), flushPending()).
//
// With a status row kept at the bottom of the screen (setStatusRow()), a
// scroll region the device sets is kept clear of it. The map (--imap) is
// applied first; hex view and timestamps at the start of each line are
// this object's too.
//
// Plain code: no thread, no I/O.
class CTerminalText
{
public:
    // reverseVideo: mark the bytes shown as \xHH (a terminal that takes
    // controls); crlf: the monitor's own line ends are CR LF (a terminal in
    // raw mode), else LF.
    explicit CTerminalText(bool reverseVideo = false, bool crlf = true);

    void setMap(const CLineMap &map) { m_map = map; }
    // None: no stamps.
    void setTimestamps(EventFormat::Timestamp style) { m_stamps = style; }
    EventFormat::Timestamp timestamps() const { return m_stamps; }
    // The bytes as rows of hex instead; what waits of a sequence is shown first.
    void setHex(bool hex, QByteArray &out);
    bool isHex() const { return m_hex; }
    // rows > 0: the screen has that many rows and the last is the status
    // row, which a scroll region set by the device leaves out.
    void setStatusRow(int rows) { m_rows = rows; }

    // Bytes that came at timeMs, appended to out as the terminal takes
    // them; mapped by setMap() unless map is false (a local echo, which has
    // its own).
    void feed(const char *bytes, int size, qint64 timeMs, QByteArray &out, bool map = true);
    void feed(const QByteArray &bytes, qint64 timeMs, QByteArray &out, bool map = true)
    {
        feed(bytes.constData(), bytes.size(), timeMs, out, map);
    }

    // The start of a sequence waits for its rest.
    bool hasPending() const { return m_state != State::Text; }
    // Shows what waits as it is: its rest did not come.
    void flushPending(QByteArray &out);
    // For a line of the monitor's own: what waits shown, then a new line
    // unless the last line has ended.
    void startLine(QByteArray &out);
    // The device may have written over the status row, or reset the
    // terminal: it wants drawing again. Cleared by the call.
    bool takeStatusHit();
    // The device saved the cursor (ESC 7, CSI s) and has not restored it:
    // whoever moves the cursor now would spoil what it restores.
    bool holdsSavedCursor() const { return m_savedCursor; }

private:
    enum class State { Text, Utf8, Escape, EscapeIntermediate, Csi, Osc, OscEscape };

    void feedMapped(const unsigned char *at, const unsigned char *end, qint64 timeMs, QByteArray &out);
    // Text up to the first byte that starts a sequence it cannot finish
    // here (ESC, UTF-8 cut off by the end): where it stopped.
    const unsigned char *feedText(const unsigned char *at, const unsigned char *end, qint64 timeMs, QByteArray &out);
    void feedHex(const char *bytes, int size, qint64 timeMs, QByteArray &out);
    void beginSequence(unsigned char first, qint64 timeMs);
    void beforeOutput(qint64 timeMs, QByteArray &out);
    void putVisible(const char *bytes, int size, QByteArray &out);
    void endSequence(QByteArray &out); // m_sequence as it is, back to text
    void putEscape(QByteArray &out);
    void putCsi(QByteArray &out);
    void putOsc(QByteArray &out);

    const bool m_reverseVideo;
    const QByteArray m_lineEnd;
    CLineMap m_map;
    EventFormat::Timestamp m_stamps = EventFormat::Timestamp::None;
    bool m_hex = false;
    int m_rows = 0;
    State m_state = State::Text;
    QByteArray m_sequence; // the sequence begun: UTF-8, ESC ..., CSI ..., OSC ...
    qint64 m_sequenceMs = 0; // when its first byte came
    int m_utf8Needed = 0; // continuation bytes still to come
    unsigned char m_utf8Low = 0x80, m_utf8High = 0xBF; // the range of the next one
    bool m_atLineStart = true; // the last byte given to the terminal was LF
    qint64 m_lastStampMs = 0;
    bool m_statusHit = false;
    bool m_savedCursor = false;
    int m_visibleEnd = -1; // in out: where the last reverse-video run ended
    QByteArray m_mapped; // the map's work space
};

#endif // CTERMINALTEXT_H
