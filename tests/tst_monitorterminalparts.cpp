// SPDX-License-Identifier: MIT
// The parts of the monitor's terminal view that need no terminal: what the
// device's bytes become on the screen, the line maps, the escape key, the
// pace of what is sent, and the profiles of the configuration file with the
// command line over them. tst_monitorterminal drives the whole on tmux.
#include "cescapekeys.h"
#include "cprofiles.h"
#include "cterminaltext.h"
#include "linemap.h"
#include "monitoroptions.h"
#include "sendpacing.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What the screen was given, read back: every run the text showed in
// reverse video as \xHH turned into its bytes again. Bytes that passed
// through are themselves.
QByteArray shownBytes(const QByteArray &screen)
{
    // SGR 7 turns reverse video on and SGR 27 turns it off; these two sequences mark where a shown
    // run begins and ends.
    static const QByteArray on = "\033[7m";
    static const QByteArray off = "\033[27m";
    QByteArray bytes;
    int at = 0;
    while (at < screen.size()) {
        const int start = screen.indexOf(on, at);
        // No further run: the rest of the screen passed through unchanged, and the last piece is
        // copied whole.
        if (start < 0) {
            bytes += screen.mid(at);
            break;
        }
        bytes += screen.mid(at, start - at);
        const int end = screen.indexOf(off, start);
        const QByteArray shown = screen.mid(start + on.size(), end - start - on.size());
        // No step in the loop head, because the two cases move on by different widths: four
        // characters for a shown byte, one for any other.
        for (int i = 0; i < shown.size();) {
            if (shown.at(i) == '\\') {
                // The form is a backslash, an x and two hex digits, so the digits start at i + 2:
                // "\x1B" gives the single byte 0x1B.
                bytes += QByteArray::fromHex(shown.mid(i + 2, 2));
                i += 4;
            } else {
                bytes += shown.at(i++);
            }
        }
        at = end + off.size();
    }
    return bytes;
}

// Feeds the chunks one after the other, as separate reads at the same time of 1000, and returns
// all that was written. The text is the caller's, so it can be given a map beforehand and asked
// about its state afterwards.
QByteArray render(const QList<QByteArray> &chunks, CTerminalText &text)
{
    QByteArray screen;
    for (const QByteArray &chunk : chunks)
        text.feed(chunk, 1000, screen);
    // Bytes held back in the hope of a continuation come out only here. Without it the row
    // "ok\xe2\x82" would end at "ok".
    text.flushPending(screen);
    return screen;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot it is named after, which then runs once per row with a fresh set of fetched values.
// The tests build their own objects, so no row depends on the one before.
class TestMonitorTerminalParts : public QObject
{
    Q_OBJECT

private slots:
    void deviceText_data();
    void deviceText();
    void noByteIsLost();
    void scrollRegionKeepsTheStatusRow();
    void linesAreStamped();
    void lineMaps_data();
    void lineMaps();
    void escapeKey_data();
    void escapeKey();
    void escapeKeyNames_data();
    void escapeKeyNames();
    void pacing_data();
    void pacing();
    void profileFile_data();
    void profileFile();
    void profilesAndTheCommandLine_data();
    void profilesAndTheCommandLine();
};

// Each row is a list of reads and the exact bytes the terminal must be given for them. Several
// reads in a row test that a character or sequence is held until its rest arrives.
void TestMonitorTerminalParts::deviceText_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("screen");

    QTest::newRow("text and its line ends")
        << QList<QByteArray> {"login: \r\nok\tgo\a\b"} << QByteArray("login: \r\nok\tgo\a\b");
    QTest::newRow("UTF-8") << QList<QByteArray> {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}
                           << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
    // The three bytes of one character come in three reads; nothing may be shown as \xHH just
    // because a read ended inside it.
    QTest::newRow("UTF-8 split between reads")
        << QList<QByteArray> {"\xe2", "\x82", "\xac!"} << QByteArray("\xe2\x82\xac!");
    // An octal escape takes at most three digits, so "\0337" is ESC and the character 7 (save the
    // cursor), not one larger number.
    QTest::newRow("colours and cursor moves")
        << QList<QByteArray> {"\033[1;31mred\033[0m\033[2;5H\033(0q\033(B\0337\0338"}
        << QByteArray("\033[1;31mred\033[0m\033[2;5H\033(0q\033(B\0337\0338");
    QTest::newRow("a sequence split between reads")
        << QList<QByteArray> {"\033", "[3", "2mgreen"} << QByteArray("\033[32mgreen");
    // A title sequence may end in BEL or in ESC and a backslash; both endings must pass along with
    // it.
    QTest::newRow("a window title, ended either way")
        << QList<QByteArray> {"\033]0;board\a\033]2;x\033\\"} << QByteArray("\033]0;board\a\033]2;x\033\\");
    // The length of 6 is given because the text holds a NUL, at which a plain C string would end
    // after "a". The literal is split before "b" since b is a hex digit and would join \x7f.
    QTest::newRow("lone control bytes") << QList<QByteArray> {QByteArray("a\x00\x01\x0e\x7f"
                                                                         "b",
                                                                         6)}
                                        << QByteArray("a\\x00\\x01\\x0E\\x7Fb");
    // 0xFF occurs nowhere in UTF-8, 0xC3 wants a continuation byte and gets "(", and 0x80 is a
    // continuation with no start. The "(" itself is good text and must not be swallowed with the
    // 0xC3.
    QTest::newRow("a byte that starts no UTF-8")
        << QList<QByteArray> {"\xff\xc3(\x80"} << QByteArray("\\xFF\\xC3(\\x80");
    // C0 AF and E0 80 AF are longer spellings of "/", and ED A0 80 is U+D800. All are well shaped
    // bit for bit, so checking only for continuation bytes would let them through.
    QTest::newRow("an overlong form and a surrogate") << QList<QByteArray> {"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80"}
                                                      << QByteArray("\\xC0\\xAF\\xE0\\x80\\xAF\\xED\\xA0\\x80");
    // These four bytes would decode to U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << QList<QByteArray> {"\xf4\x90\x80\x80"} << QByteArray("\\xF4\\x90\\x80\\x80");
    // C2 9B is U+009B, the one-character form of ESC [. A terminal that obeys it would take the
    // "2J" behind it as a command to clear the screen, so the pair is shown and "2J" stays plain
    // text.
    QTest::newRow("a C1 control in UTF-8") << QList<QByteArray> {"\xc2\x9b"
                                                                 "2J"}
                                           << QByteArray("\\xC2\\x9B2J");
    QTest::newRow("UTF-8 whose rest never came") << QList<QByteArray> {"ok\xe2\x82"} << QByteArray("ok\\xE2\\x82");
    // One bad byte refuses the whole title. Its ESC is shown, and so is the BEL that ended it,
    // though a BEL in ordinary text passes.
    QTest::newRow("a title that is no UTF-8")
        << QList<QByteArray> {"\033]2;a\xb4\a"} << QByteArray("\\x1B]2;a\\xB4\\x07");
    // OSC 52 sets the clipboard of the person's terminal. It is well formed, yet refused for what
    // it does; the "." after it shows that plain text resumes at once.
    QTest::newRow("the clipboard written")
        << QList<QByteArray> {"\033]52;c;aGk=\a."} << QByteArray("\\x1B]52;c;aGk=\\x07.");
    // Only the opening ESC is shown, which is enough to make the rest harmless text; the closing
    // ESC and backslash then pass as a short sequence of their own.
    QTest::newRow("a device control string") << QList<QByteArray> {"\033Pq#0\033\\"} << QByteArray("\\x1BPq#0\033\\");
    // The line feed ends the wait for a final byte: the ESC is shown, what was held follows as
    // text, and the line feed still acts as one.
    QTest::newRow("a sequence broken by a control byte")
        << QList<QByteArray> {"\033[3\n1m"} << QByteArray("\\x1B[3\n1m");
    // The closing "m" comes only after 80 digits, too late for the sequence to be accepted, so
    // what is held for an unfinished sequence stays bounded.
    QTest::newRow("a sequence that never ends")
        << QList<QByteArray> {"\033[" + QByteArray(80, '1') + "m"} << QByteArray("\\x1B[" + QByteArray(80, '1') + "m");
    // An ESC followed by another is shown, while the second still opens a sequence of its own and
    // passes. The third meets a control byte, and both are shown.
    QTest::newRow("a lone ESC") << QList<QByteArray> {"\033\033[0m\033\x01"} << QByteArray("\\x1B\033[0m\\x1B\\x01");
}

void TestMonitorTerminalParts::deviceText()
{
    // A terminal is given what it can draw, and everything else shown as
    // \xHH (plain here: reverse video is noByteIsLost's).
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, screen);
    CTerminalText text(false);
    QCOMPARE(render(chunks, text), screen);
    // A flush must leave nothing behind, or held bytes would turn up in front of later output.
    QVERIFY(!text.hasPending());
}

void TestMonitorTerminalParts::noByteIsLost()
{
    // Whatever comes, cut into reads anywhere, every byte reaches the screen
    // either as itself or shown: reading the shown ones back gives the
    // device's bytes exactly; and nothing shown holds an ESC the terminal
    // would obey outside the sequences that passed.
    QRandomGenerator random(31);
    // The generator's seed is fixed, so a round that fails does so again on the next run. The
    // upper bound of bounded() is exclusive: a round has 1 to 599 bytes.
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(random.bounded(1, 600), Qt::Uninitialized);
        for (char &byte : bytes) {
            // Noise with the bytes that start sequences more often than noise has them.
            const int pick = random.bounded(10);
            // ESC, "[" and "]" each get one pick in ten; the other seven are an even draw over all
            // byte values, which can give those three as well.
            byte = pick == 0 ? '\033' : pick == 1 ? '[' : pick == 2 ? ']' : static_cast<char>(random.bounded(256));
        }
        // Reverse video is needed here: without it the four characters "\x41" sent by the device
        // could not be told from a shown byte 0x41. A new object each round keeps held bytes of
        // one round out of the next.
        CTerminalText text(true);
        QByteArray screen;
        for (int at = 0; at < bytes.size();) {
            // Reads of 1 to 39 bytes. mid() stops at the end of the data, so the last one may be
            // shorter than drawn and "at" may run past the size, which ends the loop.
            const int size = random.bounded(1, 40);
            text.feed(bytes.mid(at, size), 1000, screen);
            at += size;
        }
        text.flushPending(screen);
        QCOMPARE(shownBytes(screen), bytes);
    }
}

void TestMonitorTerminalParts::scrollRegionKeepsTheStatusRow()
{
    // On a screen of 24 rows whose last holds the status: a region the
    // device sets ends above it, and a reset or a clear asks for the status
    // to be drawn again.
    CTerminalText text(true);
    // With the status on row 24, row 23 is the last one the device may scroll.
    text.setStatusRow(24);
    QByteArray screen;
    text.feed("\033[r\033[5;30r\033[2;10r\033[?1h", 0, screen);
    // A region without numbers means the whole screen and becomes 1;23, and 5;30 is cut to 5;23.
    // 2;10 already ends above the status and stays as it is, as does the mode setting, which is no
    // region.
    QCOMPARE(screen, QByteArray("\033[1;23r\033[5;23r\033[2;10r\033[?1h"));
    QVERIFY(text.takeStatusHit());
    // Asking takes the mark away, so one hit leads to one redraw, not to a redraw at every later
    // question.
    QVERIFY(!text.takeStatusHit());
    // Clearing the whole display wipes row 24 too, whatever the scroll region is.
    text.feed("\033[2J", 0, screen);
    QVERIFY(text.takeStatusHit());
    text.feed("\033c", 0, screen);
    QVERIFY(text.takeStatusHit());
    // ESC 7 saves the cursor and ESC 8 restores it. A terminal usually has one place for this, so
    // whoever wants to save the cursor as well must know whether the device's position is still in
    // it.
    text.feed("\0337", 0, screen);
    QVERIFY(text.holdsSavedCursor());
    text.feed("\0338", 0, screen);
    QVERIFY(!text.holdsSavedCursor());
}

void TestMonitorTerminalParts::linesAreStamped()
{
    // Each line gets the time its first byte came, when that came, not
    // when the line before ended; empty lines and a lone CR get none.
    CTerminalText text(false);
    text.setTimestamps(EventFormat::Timestamp::Delta);
    QByteArray screen;
    text.feed("one\r\n", 1000, screen);
    // An empty line is neither stamped nor remembered: the next difference is taken from 1000, not
    // from 1500.
    text.feed("\r\n", 1500, screen);
    text.feed("two", 3000, screen);
    // The line already has its stamp, so a later read adds none, and neither does the LF that
    // completes this CR at 3200.
    text.feed(" more\r", 3100, screen);
    text.feed("\n", 3200, screen);
    // The last argument is the time of the stamped line before, 0 for the first one. The second
    // line therefore shows the difference from 1000 to 3000.
    const QByteArray first = EventFormat::timestampBytes(EventFormat::Timestamp::Delta, 1000, 0);
    const QByteArray second = EventFormat::timestampBytes(EventFormat::Timestamp::Delta, 3000, 1000);
    QCOMPARE(screen, first + " one\r\n\r\n" + second + " two more\r\n");
    // A line of the monitor's own starts on a line of its own.
    text.feed("prompt> ", 4000, screen);
    QByteArray own;
    // The cursor stands after "prompt> ", so a line break comes first. The second call finds the
    // start of a line and must add nothing, or blank lines would pile up.
    text.startLine(own);
    QCOMPARE(own, QByteArray("\r\n"));
    own.clear();
    text.startLine(own);
    QCOMPARE(own, QByteArray());
}

void TestMonitorTerminalParts::lineMaps_data()
{
    QTest::addColumn<QString>("maps");
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");

    // One input for most rows: a CR alone, an LF alone, the two as a pair, then DEL and backspace.
    // The literal is split after \x7f because the "e" would be read as a further hex digit.
    const QByteArray all("a\rb\nc\r\nd\x7f"
                         "e\bf");
    QTest::newRow("none") << "" << all << all;
    QTest::newRow("crlf") << "crlf" << all
                          << QByteArray("a\nb\nc\n\nd\x7f"
                                        "e\bf");
    // Maps work byte by byte and know no pairs: the CR of "c\r\n" becomes CR LF and its own LF
    // follows, which gives "\r\n\n".
    QTest::newRow("crcrlf") << "crcrlf" << all
                            << QByteArray("a\r\nb\nc\r\n\nd\x7f"
                                          "e\bf");
    QTest::newRow("igncr") << "igncr" << all
                           << QByteArray("ab\nc\nd\x7f"
                                         "e\bf");
    QTest::newRow("lfcr") << "lfcr" << all
                          << QByteArray("a\rb\rc\r\rd\x7f"
                                        "e\bf");
    QTest::newRow("lfcrlf") << "lfcrlf" << all
                            << QByteArray("a\rb\r\nc\r\r\nd\x7f"
                                          "e\bf");
    QTest::newRow("ignlf") << "ignlf" << all
                           << QByteArray("a\rbc\rd\x7f"
                                         "e\bf");
    QTest::newRow("delbs") << "delbs" << all << QByteArray("a\rb\nc\r\nd\be\bf");
    QTest::newRow("bsdel") << "bsdel" << all
                           << QByteArray("a\rb\nc\r\nd\x7f"
                                         "e\x7f"
                                         "f");
    // Each byte once: a CR made LF is not made CR LF again.
    QTest::newRow("crlf,lfcrlf") << "crlf,lfcrlf" << all
                                 << QByteArray("a\nb\r\nc\n\r\nd\x7f"
                                               "e\bf");
    // When two maps claim the same byte, dropping it takes precedence over changing it, whichever
    // effect is wanted by the other.
    QTest::newRow("ignoring wins") << "igncr,crlf" << QByteArray("a\r") << QByteArray("a");
    // Both directions at once swap the two bytes. Applied one after the other, the maps would turn
    // both into the same byte.
    QTest::newRow("swapped erase keys") << "delbs,bsdel" << QByteArray("\x7f\b") << QByteArray("\b\x7f");
}

void TestMonitorTerminalParts::lineMaps()
{
    QFETCH(QString, maps);
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    CLineMap map;
    QString error;
    // The empty text of the row "none" must parse as well, to a map that changes nothing.
    QVERIFY2(CLineMap::parse(maps, &map, &error), qPrintable(error));
    QCOMPARE(map.apply(in), out);
    // On the screen too, where what the device sent is mapped first.
    CTerminalText text(false);
    text.setMap(map);
    // DEL is a control byte that the screen shows as \x7F, so it is turned back before comparing;
    // the other bytes of these rows reach the screen as themselves.
    QCOMPARE(render({in}, text).replace("\\x7F", "\x7f"), out);
}

void TestMonitorTerminalParts::escapeKey_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("commands");

    QTest::newRow("keys go as they are, Ctrl-C too")
        << QList<QByteArray> {"ls\r\x03\x1a\x1b[A"} << QByteArray("ls\r\x03\x1a\x1b[A") << QByteArray();
    // \x14 is Ctrl-T, the escape key unless another is set. It and the one byte after it are taken
    // out, and the keys around them join up as "abcd".
    QTest::newRow("a command between keys") << QList<QByteArray> {"ab\x14hcd"} << QByteArray("abcd") << QByteArray("h");
    // The second press is what gets sent, once. The literal is split because "b" would extend the
    // hex escape.
    QTest::newRow("the escape key twice sends it") << QList<QByteArray> {"a\x14\x14"
                                                                         "b"}
                                                   << QByteArray("a\x14"
                                                                 "b")
                                                   << QByteArray();
    // That an escape key was pressed has to be remembered across calls of feed(), since a person's
    // two key presses usually arrive in separate reads.
    QTest::newRow("the command in the next read")
        << QList<QByteArray> {"a\x14", "q"} << QByteArray("a") << QByteArray("q");
    QTest::newRow("two commands") << QList<QByteArray> {"\x14s\x14?"} << QByteArray() << QByteArray("s?");
}

void TestMonitorTerminalParts::escapeKey()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, commands);
    CEscapeKeys keys;
    QByteArray allSent;
    QByteArray allCommands;
    for (const QByteArray &chunk : chunks) {
        for (const CEscapeKeys::SAction &action : keys.feed(chunk)) {
            // An action either carries bytes to send or is a command, and an empty send tells the
            // command. Sent bytes and commands are gathered apart, so their order relative to each
            // other is not checked here.
            if (action.send.isEmpty())
                allCommands.append(action.command);
            allSent.append(action.send);
        }
    }
    QCOMPARE(allSent, sent);
    QCOMPARE(allCommands, commands);
}

// The control code of a letter is its low five bits: X is 0x58 and gives 0x18, t is 0x74 and gives
// 0x14. Upper and lower case therefore give the same key.
void TestMonitorTerminalParts::escapeKeyNames_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("key"); // 0: refused

    QTest::newRow("a letter") << "a" << 0x01;
    QTest::newRow("caret") << "^X" << 0x18;
    QTest::newRow("C-") << "C-b" << 0x02;
    QTest::newRow("ctrl-") << "Ctrl-T" << 0x14;
    QTest::newRow("Ctrl-C interrupts the device") << "c" << 0;
    // Ctrl-M is 0x0D, the byte Enter sends, so as an escape key it would swallow every Enter.
    QTest::newRow("Ctrl-M is Enter") << "m" << 0;
    QTest::newRow("not a letter") << "1" << 0;
    QTest::newRow("two letters") << "ab" << 0;
}

void TestMonitorTerminalParts::escapeKeyNames()
{
    QFETCH(QString, given);
    QFETCH(int, key);
    char parsed = 0;
    QString error;
    // The key 0 in the table stands for a refusal, which must come with a reason in the error
    // text.
    QCOMPARE(CEscapeKeys::parse(given, &parsed, &error), key != 0);
    if (key != 0)
        QCOMPARE(static_cast<int>(parsed), key);
    else
        QVERIFY(!error.isEmpty());
}

void TestMonitorTerminalParts::pacing_data()
{
    QTest::addColumn<int>("charDelay");
    QTest::addColumn<int>("lineDelay");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<int>>("pauses");

    QTest::newRow("a byte at a time") << 5 << 0 << QByteArray("ab\n") << QList<QByteArray> {"a", "b", "\n"}
                                      << QList<int> {5, 5, 5};
    // CR LF is one line end, so the cut comes after the LF and there is one pause. "ef" ends no
    // line and is followed by none.
    QTest::newRow("a line at a time, LF or CR LF")
        << 0 << 100 << QByteArray("ab\r\ncd\nef") << QList<QByteArray> {"ab\r\n", "cd\n", "ef"}
        << QList<int> {100, 100, 0};
    QTest::newRow("a CR on its own ends a line")
        << 0 << 50 << QByteArray("ls\rpwd\r") << QList<QByteArray> {"ls\r", "pwd\r"} << QList<int> {50, 50};
    // With a delay per byte every piece is one byte. The CR gets only its own 2 ms because an LF
    // follows; the LF ends the line and gets 2 + 30 = 32.
    QTest::newRow("both: the line's pause after its last byte")
        << 2 << 30 << QByteArray("a\r\n") << QList<QByteArray> {"a", "\r", "\n"} << QList<int> {2, 2, 32};
}

void TestMonitorTerminalParts::pacing()
{
    QFETCH(int, charDelay);
    QFETCH(int, lineDelay);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<int>, pauses);
    SSendPacing pacing;
    pacing.charDelayMs = charDelay;
    pacing.lineDelayMs = lineDelay;
    QList<QByteArray> cut;
    QList<int> waits;
    for (int at = 0; at < bytes.size();) {
        // The second number is how many bytes can be looked at, the third how many may be taken;
        // here both are all that is left.
        const int size = pacing.pieceLength(bytes.constData() + at, bytes.size() - at, bytes.size() - at);
        // A length of 0 would keep this loop on the same byte for ever.
        QVERIFY(size > 0);
        cut.append(bytes.mid(at, size));
        at += size;
        // The pause depends on the byte that comes next, since a CR ends the line only if no LF
        // follows; -1 says that there is no next byte.
        waits.append(pacing.pauseAfter(cut.last().back(), at < bytes.size() ? bytes.at(at) : -1));
    }
    QCOMPARE(cut, pieces);
    QCOMPARE(waits, pauses);
    // At most the limit, and the byte beyond it tells a CR LF apart.
    if (lineDelay > 0 && charDelay == 0)
        QCOMPARE(pacing.pieceLength("ab\r\n", 4, 3), 3);
}

// The error column holds a part of the message, mostly the line number, so that the wording can
// change without breaking the rows.
void TestMonitorTerminalParts::profileFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error"); // empty: read

    // A flag can stand alone or be given yes or no, while quotes make "yes" plain text for an
    // option that takes a value. The second profile's name tries a dot, a digit and a hyphen.
    QTest::newRow("comments, flags, quotes")
        << QByteArray("# mine\n[lab]\nport = /dev/ttyUSB0\n; and\nterminal\necho = yes\nhex = no\n"
                      "send-text = \"yes\"\n[b.2-x]\n")
        << QString();
    QTest::newRow("an option before any profile") << QByteArray("baud = 9600\n[lab]\n") << "line 1";
    QTest::newRow("a profile twice") << QByteArray("[lab]\n[lab]\n") << "line 2: [lab] is there twice";
    QTest::newRow("a name with a space") << QByteArray("[my lab]\n") << "line 1";
    QTest::newRow("an unclosed name") << QByteArray("[lab\n") << "line 1";
    QTest::newRow("not an option's name") << QByteArray("[lab]\n-x = 1\n") << "line 2";
    QTest::newRow("a line too long") << QByteArray("[lab]\nsend-text = " + QByteArray(5000, 'x') + "\n") << "line 2";
}

void TestMonitorTerminalParts::profileFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("monitor.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    CProfiles profiles;
    QString why;
    QCOMPARE(profiles.load(file.fileName(), &why), error.isEmpty());
    if (!error.isEmpty()) {
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    const CProfiles::SProfile *lab = profiles.find(QStringLiteral("lab"));
    QVERIFY(lab);
    QVERIFY(profiles.find(QStringLiteral("b.2-x")));
    QStringList arguments;
    // The list names options to leave out, so "echo" is missing from the result though the profile
    // sets it. "hex = no" adds nothing, the bare "terminal" becomes a flag, and the quoted "yes"
    // arrives as the value of --send-text.
    QVERIFY(CProfiles::arguments(*lab, {QStringLiteral("echo")}, &arguments, &why));
    QCOMPARE(arguments, (QStringList {"--port=/dev/ttyUSB0", "--terminal", "--send-text=yes"}));
    // A file that is not there holds no profiles.
    QVERIFY(profiles.load(dir.filePath(QStringLiteral("none.conf")), &why));
    QVERIFY(profiles.profiles().isEmpty());
}

void TestMonitorTerminalParts::profilesAndTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: a run
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("sent"); // the --send-* options, as given

    QTest::newRow("by name") << QStringList {"lab"} << ""
                             << "/dev/lab-port" << 9600 << "--send-text ATZ";
    QTest::newRow("with --profile") << QStringList {"--profile", "lab"} << ""
                                    << "/dev/lab-port" << 9600 << "--send-text ATZ";
    // An option given on the command line replaces the profile's. For --send-text, of which a run
    // can hold several, this means "AT" alone and not "ATZ" followed by "AT".
    QTest::newRow("the command line wins") << QStringList {"lab", "--baud", "4800", "--send-text", "AT"} << ""
                                           << "/dev/lab-port" << 4800 << "--send-text AT";
    QTest::newRow("a port beside the profile") << QStringList {"--profile", "lab", "/tmp/other"} << ""
                                               << "/tmp/other" << 9600 << "--send-text ATZ";
    QTest::newRow("a plain port") << QStringList {"/tmp/other"} << ""
                                  << "/tmp/other" << 115200 << "";
    // The name matches no profile, so it is tried as a device under /dev.
    QTest::newRow("a bare name in /dev") << QStringList {"null"} << ""
                                         << "/dev/null" << 115200 << "";
    // The profile names no port and no baud rate: the port stays empty and the rate is the default
    // of 115200.
    QTest::newRow("a profile that sets a flag") << QStringList {"term"} << ""
                                                << "" << 115200 << "";
    QTest::newRow("no such profile") << QStringList {"--profile", "nope"} << "there is no profile \"nope\""
                                     << "" << 0 << "";
    QTest::newRow("an option the monitor lacks") << QStringList {"bad"}
                                                 << "profile bad, line 11: the monitor has "
                                                    "no option --colour"
                                                 << "" << 0 << "";
    // The bad value is reported only when its profile is chosen. The file is the same for all
    // rows, and those that use "lab" still run.
    QTest::newRow("a value that is wrong") << QStringList {"slow"} << "--baud is not a positive number"
                                           << "" << 0 << "";
    QTest::newRow("a port twice") << QStringList {"/tmp/a", "--port", "/tmp/b"} << "a port twice"
                                  << "" << 0 << "";
    QTest::newRow("two plain arguments") << QStringList {"lab", "term"} << "one profile or port"
                                         << "" << 0 << "";
}

void TestMonitorTerminalParts::profilesAndTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(QString, sent);
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("kestrix")));
    QFile file(config.filePath(QStringLiteral("kestrix/monitor.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[lab]\nport = /dev/lab-port\nbaud = 9600\nsend-text = ATZ\n"
               "[term]\nterminal\nimap = crlf\n"
               "[slow]\nbaud = fast\n"
               "[bad]\ncolour = yes\n");
    file.close();
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    // The parser finds the configuration file through this variable, so the test never reads the
    // profiles of the person running it.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const SParsedCommandLine parsed = parseMonitorCommandLine(QStringList {"kestrix-monitor"} + arguments);
    // Put back before the first check, because a failing check returns from the function at once
    // and would leave the variable pointing at a deleted directory for later rows.
    qputenv("XDG_CONFIG_HOME", before);
    if (!error.isEmpty()) {
        QCOMPARE(parsed.outcome, SParsedCommandLine::Outcome::Error);
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        return;
    }
    QVERIFY2(parsed.outcome == SParsedCommandLine::Outcome::Run, qPrintable(parsed.error));
    QCOMPARE(parsed.options.portName, port);
    QCOMPARE(parsed.options.baudRate, baud);
    QStringList given;
    for (const SGivenSend &send : parsed.options.sends)
        given.append(send.given);
    QCOMPARE(given.join(QLatin1Char(',')), sent);
    if (QTest::currentDataTag() == QLatin1String("a profile that sets a flag")) {
        QVERIFY(parsed.options.terminal.enabled);
        // Comparing the whole set of flags also proves that "crlf" switched on no other map.
        QCOMPARE(parsed.options.terminal.inputMap.flags(), static_cast<unsigned>(CLineMap::CrToLf));
        QCOMPARE(parsed.options.profile, QStringLiteral("term"));
    }
}

// This main creates a QCoreApplication, so the tests run without a display. The .moc file after it
// is needed because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestMonitorTerminalParts)
#include "tst_monitorterminalparts.moc"
