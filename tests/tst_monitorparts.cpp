// SPDX-License-Identifier: MIT
// Parts of the monitor that its end-to-end runs cannot pin down: the status
// line on a terminal, the line typed below it, the text view, the log, the
// help, and the line's options and typed commands, each case of them.
// The send commands and the events' formats, which every host shares, are
// tst_hostcore's.
#include "ceventoutput.h"
#include "clineeditor.h"
#include "cmqttclient.h"
#include "cscreen.h"
#include "ctextlines.h"
#include "eventformat.h"
#include "linecommand.h"
#include "monitoroptions.h"
#include "summaryformat.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Returns the stream's bytes from the start, wherever its position was. The flush pushes out what
// is still buffered. The seek at the end puts the position back for the next writer, and the C
// standard asks for such a seek between reading and writing one stream, so a test can call this
// again and again while the code under test goes on writing.
QByteArray readAll(std::FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, static_cast<int>(n));
    std::fseek(file, 0, SEEK_END); // for what is written after
    return bytes;
}

} // namespace

// Qt Test runs each slot named with _data first and then its partner once for each row, which
// fetches the columns by name. The class has no fields: each test builds its own objects and
// files, so no test depends on another having run.
class TestMonitorParts : public QObject
{
    Q_OBJECT

private slots:
    void bottomLineFitsTheTerminal_data();
    void bottomLineFitsTheTerminal();
    void statusLineStaysBelowTheEvents();
    void lineEditor_data();
    void lineEditor();
    void textLines_data();
    void textLines();
    void textViewShowsLinesInTheOrderTheyBegan();
    void logHoldsTheEventsOnly();
    void aLinkSwappedInIsNeverWrittenThrough();
    void filesAreJudgedByWhatWasOpened();
    void helpOffersTheBrokerOnlyWhereItIsBuilt();
    void lineOptions_data();
    void lineOptions();
    void lineCommands_data();
    void lineCommands();
};

// Lets the type travel in a QVariant, which a test column of SLineSettings and its QFETCH need. It
// has to stand at global scope and before its first use in lineOptions_data().
Q_DECLARE_METATYPE(SLineSettings)

void TestMonitorParts::bottomLineFitsTheTerminal_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("shown");

    const QString status = QStringLiteral("in 1200 B  out 24 B  frames 50 (25.0/s)  packets 12"); // 51 columns
    QTest::newRow("status that fits") << "in 1 B"
                                      << "" << 40 << "in 1 B";
    // The last of the 40 columns stays empty, so 39 characters of the 51 are shown.
    QTest::newRow("status cut, the last column left free") << status << "" << 40 << status.left(39);
    // A width of 0 counts as 80 columns, so the 51 characters are shown whole.
    QTest::newRow("width unknown: 80") << status << "" << 0 << status;
    QTest::newRow("typed after the status") << "in 1 B"
                                            << "frame 1" << 40 << "in 1 B   > frame 1";
    // What is typed wins over the status: of 39 usable columns "frame 1,2" takes 9 and the
    // separator "   > " 5, which leaves 25 for the status.
    QTest::newRow("typed whole, the status cut") << status << "frame 1,2" << 40 << status.left(25) + "   > frame 1,2";
    // With 29 usable columns for 64 typed characters, status and separator both go and the last 29
    // characters stay, so the operator sees what is being typed now.
    QTest::newRow("typed longer than the width: its end")
        << status << "hex " + QString(60, QLatin1Char('A')) << 30 << QString(29, QLatin1Char('A'));
    // Leaving the last column free would show nothing at all here, so a width of one still gets
    // one character.
    QTest::newRow("one column") << status << "" << 1 << "i";
}

void TestMonitorParts::bottomLineFitsTheTerminal()
{
    QFETCH(QString, status);
    QFETCH(QString, typed);
    QFETCH(int, columns);
    QFETCH(QString, shown);
    QCOMPARE(CScreen::fit(status, typed, columns), shown);
}

void TestMonitorParts::statusLineStaysBelowTheEvents()
{
    // On a terminal the status line is erased before lines are written and
    // drawn again when they are handed over, cut to the width; the end
    // leaves a clean screen.
    std::FILE *terminal = std::tmpfile();
    QVERIFY(terminal);
    // Captured by reference below, so assigning to it later acts as a resize of the terminal that
    // the screen learns of when it next asks for the width.
    int columns = 40;
    CScreen screen(terminal, true, [&columns] { return columns; });
    QString error;
    const QString status = QStringLiteral("in 1200 B  out 24 B  frames 50 (25.0/s)  packets 12");
    screen.setStatus(QStringLiteral("in 1 B"));
    QVERIFY(screen.flush(&error));
    screen.writeLine("event");
    QVERIFY(screen.flush(&error));
    screen.setStatus(status);
    QVERIFY(screen.flush(&error));
    // The expected bytes hold the cut status once for this flush and the one before; a needless
    // redraw would add a second copy and fail the comparison.
    QVERIFY(screen.flush(&error)); // nothing changed: nothing drawn
    // Narrower: the terminal has wrapped the line drawn for 40 columns over
    // two rows of 25, both erased, and it is drawn again for the new width.
    columns = 25;
    // The 39 characters drawn before now fill 25 columns of one row and 14 of the next, with the
    // cursor on the second. Erasing has to go up one row first, or the first row would stay on the
    // screen.
    QVERIFY(screen.flush(&error));
    // The line now drawn has 24 characters and fits one row, so this erase needs no step up. The
    // status is not drawn again after the summary, although the flush that follows would otherwise
    // do so.
    screen.eraseBottomLine();
    screen.writeLine("summary");
    QVERIFY(screen.flush(&error));
    // Carriage return to the first column, then the terminal sequence that clears from the cursor
    // to the end of the screen. In the expected bytes ESC[1A moves the cursor up one row.
    const QByteArray erase = "\r\033[J";
    QCOMPARE(readAll(terminal), "in 1 B" + erase + "event\nin 1 B" + erase + status.left(39).toUtf8()
                                    + "\r\033[1A\033[J" + status.left(24).toUtf8() + erase + "summary\n");
    std::fclose(terminal);
}

void TestMonitorParts::lineEditor_data()
{
    // The raw bytes a terminal sends, then the lines finished by Enter, then what is still being
    // typed at the end.
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("typing");

    QTest::newRow("a line and the start of the next") << QByteArray("frame 1\nfra") << QStringList {"frame 1"} << "fra";
    QTest::newRow("Enter as carriage return") << QByteArray("hex CA\r") << QStringList {"hex CA"} << "";
    // Both 0x7f and 0x08 take back one character: "frame 12" loses its 2, the 3 is typed and taken
    // back, and the 4 stays. The literal is split because a hex escape runs on over every hex
    // digit after it, so the 3 would become part of \x7f.
    QTest::newRow("backspace and delete") << QByteArray("frame 12\x7f"
                                                        "3\b4")
                                          << QStringList {} << "frame 14";
    // The character before the 0x7f is two bytes in UTF-8. Taking back a single byte would leave
    // half a character in the line.
    QTest::newRow("backspace takes a whole character") << QByteArray("text \xc3\xa9\x7f") << QStringList {} << "text ";
    QTest::newRow("Ctrl-U empties the line") << QByteArray("nonsense\x15"
                                                           "hex 01\n")
                                             << QStringList {"hex 01"} << "";
    // Each sequence is dropped up to and including its final byte, here D, P and ~, and the
    // letters right after it are text again: "fr", "am", "e" and " 1" join to "frame 1".
    QTest::newRow("arrow and function keys left out")
        << QByteArray("fr\x1b[Dam\x1bOPe\x1b[15~ 1") << QStringList {} << "frame 1";
    QTest::newRow("other control keys left out") << QByteArray("fr\x01\x02"
                                                               "ame")
                                                 << QStringList {} << "frame";
    // A line of blanks counts as empty too, so neither of the first two Enters yields a line.
    QTest::newRow("empty lines left out") << QByteArray("\n  \nframe 2\n") << QStringList {"frame 2"} << "";
}

void TestMonitorParts::lineEditor()
{
    QFETCH(QByteArray, keys);
    QFETCH(QStringList, lines);
    QFETCH(QString, typing);
    // In one piece and key by key alike: an escape sequence may be split.
    for (int chunk : {keys.size(), 1}) {
        // A new editor for each pass, since an unfinished line or escape sequence carries over
        // from one feed to the next.
        CLineEditor editor;
        QStringList found;
        // With a step of 1 the two bytes of a UTF-8 character and the bytes of an escape sequence
        // arrive in separate calls, so the editor has to remember where it was.
        for (int i = 0; i < keys.size(); i += chunk)
            found += editor.feed(keys.mid(i, chunk));
        QCOMPARE(found, lines);
        QCOMPARE(editor.text(), typing);
    }
}

void TestMonitorParts::textLines_data()
{
    // Each chunk stands for one read from the port; a line may begin in one and end in another.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("waiting");

    QTest::newRow("lines at \\n") << QList<QByteArray> {"AT\nOK\n"} << QList<QByteArray> {"AT", "OK"} << QByteArray();
    // The \r at the end of the first read may belong to a line end or to the text, and only the
    // next byte tells. Here the \n follows, so it is not part of the line.
    QTest::newRow("\\r\\n split between two reads")
        << QList<QByteArray> {"OK\r", "\nER"} << QList<QByteArray> {"OK"} << QByteArray("ER");
    QTest::newRow("a lone \\r stays in the line")
        << QList<QByteArray> {"a\rb\n"} << QList<QByteArray> {"a\rb"} << QByteArray();
    QTest::newRow("empty lines") << QList<QByteArray> {"\n\r\n"} << QList<QByteArray> {"", ""} << QByteArray();
    // Text without a line end comes back from no feed; it has to be asked for with takeWaiting().
    QTest::newRow("a prompt waits") << QList<QByteArray> {"login: "} << QList<QByteArray> {} << QByteArray("login: ");
    const QByteArray longLine(CTextLines::MaxLine + 10, 'x');
    // The text goes over the limit by 10 bytes: the first line has MaxLine of them and the other
    // 10 form a line of their own, so no byte is lost. The split at 600 makes the line arrive in
    // two reads.
    QTest::newRow("a long line is cut") << QList<QByteArray> {longLine.left(600), longLine.mid(600) + "\n"}
                                        << QList<QByteArray> {longLine.left(CTextLines::MaxLine), QByteArray(10, 'x')}
                                        << QByteArray();
    // The limit itself is still allowed, and the \n after it ends that same line instead of adding
    // an empty one.
    QTest::newRow("a line of the longest length")
        << QList<QByteArray> {QByteArray(CTextLines::MaxLine, 'y') + "\n"}
        << QList<QByteArray> {QByteArray(CTextLines::MaxLine, 'y')} << QByteArray();
}

void TestMonitorParts::textLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, waiting);
    CTextLines text;
    QList<QByteArray> found;
    // Made-up times, one millisecond apart: the first chunk is fed at 1001, so the limit of 1000
    // asked for below lies before every chunk.
    qint64 time = 1000;
    for (const QByteArray &chunk : chunks) {
        for (const CTextLines::SLine &line : text.feed(chunk, ++time))
            found.append(line.bytes);
    }
    QCOMPARE(found, lines);
    QVERIFY(text.takeWaiting(1000).isEmpty()); // younger than that
    // The time of the last chunk as the limit takes in what that chunk left without an end.
    const QVector<CTextLines::SLine> left = text.takeWaiting(time);
    // An empty list stands for nothing waiting and compares as empty bytes, which is what the rows
    // without a rest expect.
    QCOMPARE(left.isEmpty() ? QByteArray() : left.first().bytes, waiting);
}

void TestMonitorParts::textViewShowsLinesInTheOrderTheyBegan()
{
    // An echoing device: "abc" goes out without a line end and comes back
    // with one. The line sent began first and is shown first, though the
    // echo ended first. Then a device that writes twice, 300 ms apart: the
    // first write waited its 200 ms for an end and is a line of its own.
    std::FILE *screen = std::tmpfile();
    QVERIFY(screen);
    CEventOutput::Settings settings;
    settings.bytes = CEventOutput::BytesView::Text;
    settings.timestamps = EventFormat::Timestamp::None;
    CEventOutput output(settings, screen, [] { return 80; });
    // Sets the event's time by hand, so the test decides when each piece began instead of
    // depending on how fast it runs.
    const auto bytes = [&output](SHostEvent::Kind kind, const QByteArray &data, qint64 timeMs) {
        SHostEvent event = SHostEvent::now(kind);
        event.bytes = data;
        event.timeMs = timeMs;
        output.write(event);
    };
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    bytes(SHostEvent::Kind::BytesOut, "abc", start);
    // This line is complete at once, yet it must not be shown while the "abc" sent 7 ms earlier
    // still waits for its end.
    bytes(SHostEvent::Kind::BytesIn, "abc\r\n", start + 7);
    // Keeps the event loop running while it polls, which lets the wait for a line end run out;
    // readAll() leaves the stream at its end each time, so the output can go on writing.
    QTRY_COMPARE_WITH_TIMEOUT(readAll(screen), QByteArray("tx       abc\nrx       abc\n"), 5000);

    // Takes the clock anew, as the polling above lasted an unknown time.
    bytes(SHostEvent::Kind::BytesIn, "one", QDateTime::currentMSecsSinceEpoch());
    // Longer than the 200 ms a line waits for its end, and the event loop runs meanwhile. With a
    // shorter pause the two writes could be joined to "onetwo".
    QTest::qWait(300); // the device's pace, not a wait for the monitor
    bytes(SHostEvent::Kind::BytesIn, "two\n", QDateTime::currentMSecsSinceEpoch());
    QTRY_VERIFY_WITH_TIMEOUT(readAll(screen).endsWith("rx       two\n"), 5000);
    // The check above looks at the end of the text alone; this one shows that "one" got a line of
    // its own and that nothing was shown twice.
    QCOMPARE(readAll(screen), QByteArray("tx       abc\nrx       abc\nrx       one\nrx       two\n"));
    output.finish();
    std::fclose(screen);
}

void TestMonitorParts::logHoldsTheEventsOnly()
{
    // The log gets every line shown and never the status line.
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("log"));
    std::FILE *terminal = std::tmpfile();
    QVERIFY(terminal);
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::Info);
    event.text = QStringLiteral("hello");
    const SHostSummary summary;
    {
        // The inner block ends the output's life before the terminal's stream is closed and the
        // log is read back.
        CEventOutput::Settings settings;
        settings.statusLine = true;
        CEventOutput output(settings, terminal, [] { return 80; });
        QString error;
        // The output takes ownership of the log file, which is opened with openFiles() and not
        // here.
        output.setLog(std::make_unique<CLineFile>(QStringLiteral("the log"), logPath, CLineFile::Mode::Replace));
        QVERIFY(output.openFiles(&error));
        output.setStatus(QStringLiteral("in 1 B"));
        output.write(event);
        output.writeSummary(summary);
        output.finish();
    }
    std::fclose(terminal);

    // The expected lines come from the same formatting functions the monitor uses, so this test
    // pins which lines reach the log and in what order, not their wording. A status line among
    // them would fail the comparison.
    QByteArray lines = EventFormat::text(event).toUtf8() + '\n';
    for (const QString &line : SummaryFormat::summaryText(summary))
        lines += line.toUtf8() + '\n';
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), lines);
}

void TestMonitorParts::aLinkSwappedInIsNeverWrittenThrough()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX only");
#else
    // Another user swaps the log's path, over and over, between a file and a
    // link to a file of yours: a look at the path and then an open of it
    // would now and then empty yours. One open that follows no link never does.
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("yours"));
    const QByteArray kept = "a file of yours\n";
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size());
    }
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("log.txt")));
    const QByteArray link = path + ".link";
    const QByteArray plain = path + ".file";
    std::atomic<bool> stop {false};
    // The thread uses the test's locals by reference and has to be joined before they go. Between
    // its start and the join there is no QVERIFY, because a failing one returns from the test, and
    // destroying a thread not yet joined ends the whole program.
    std::thread swapper([&] {
        while (!stop) {
            // The link is made under a name of its own and then renamed over the path. A rename
            // replaces its target in one step, so once the path exists it is at every moment
            // either the link or the file, never missing.
            if (::symlink(QFile::encodeName(victim).constData(), link.constData()) == 0)
                ::rename(link.constData(), path.constData());
            // The other half of the swap: an empty regular file, put in place by rename in the
            // same way.
            const int descriptor = ::open(plain.constData(), O_WRONLY | O_CREAT, 0644);
            if (descriptor >= 0) {
                ::close(descriptor);
                ::rename(plain.constData(), path.constData());
            }
        }
    });
    int opened = 0;
    for (int i = 0; i < 3000; ++i) {
        CLineFile log(QStringLiteral("the log"), QFile::decodeName(path), CLineFile::Mode::Replace);
        QString error;
        // A refusal is expected whenever the link happens to be in place, so it does not fail the
        // test; successes are counted instead.
        if (log.open(&error)) {
            ++opened;
            log.writeLine("a line of the log");
            log.flush(&error);
        }
    }
    stop = true;
    swapper.join();
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kept);
    // Without this the test would also pass if every open were refused.
    QVERIFY(opened > 0); // the file was there at times
#endif
}

void TestMonitorParts::filesAreJudgedByWhatWasOpened()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX only");
#else
    // The log's path became a hard link to the replayed file after the
    // command line was read: the file opened is the replay's, and is left alone.
    QTemporaryDir dir;
    const QString replay = dir.filePath(QStringLiteral("run.jsonl"));
    const QByteArray kept = "the capture\n";
    {
        QFile file(replay);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size());
    }
    const QString logPath = dir.filePath(QStringLiteral("log"));
    // A hard link gives one file two names. The two paths differ as text, so the match shows only
    // when the files themselves are compared.
    QCOMPARE(::link(QFile::encodeName(replay).constData(), QFile::encodeName(logPath).constData()), 0);
    CLineFile log(QStringLiteral("the log"), logPath, CLineFile::Mode::Replace);
    // Pairs of an option and its path; the option's name is what the error message shows.
    log.setOthers({{QStringLiteral("--replay"), replay}});
    QString error;
    QVERIFY(!log.open(&error));
    // Both paths go into one arg() call, which fills the places in a single pass, so a path that
    // itself contains %1 or %2 is left as it is.
    QCOMPARE(error, QStringLiteral("cannot write the log %1: it is the file of --replay too, \"%2\": give each its own")
                        .arg(logPath, replay));
    QFile file(replay);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Replace mode would empty a file, so the refusal has to come before anything is cut off; an
    // error alone would not prove that.
    QCOMPARE(file.readAll(), kept);

    // A device is no file two options spoil for each other.
    const SParsedCommandLine parsed = parseMonitorCommandLine(
        {QStringLiteral("kestrix-monitor"), "--log", "/dev/null", "--csv", "/dev/null", "--capture", "/dev/null"});
    // The command line names /dev/null three times and is still accepted.
    QCOMPARE(parsed.outcome, SParsedCommandLine::Outcome::Run);
    for (const QString &option : {QStringLiteral("--log"), QStringLiteral("--csv")}) {
        CLineFile null(QStringLiteral("the file"), QStringLiteral("/dev/null"), CLineFile::Mode::Replace);
        // The other options name this same device, so the check that refused the hard link above
        // runs here too and has to let it pass.
        null.setOthers(otherFilesThan(parsed.options, option));
        QVERIFY2(null.open(&error), qPrintable(error));
        null.writeLine("nothing");
        QVERIFY2(null.flush(&error), qPrintable(error));
    }
#endif
}

void TestMonitorParts::helpOffersTheBrokerOnlyWhereItIsBuilt()
{
    // Built without MQTT, --mqtt is refused with the reason, and the help
    // does not offer it.
    const SParsedCommandLine parsed =
        parseMonitorCommandLine({QStringLiteral("kestrix-monitor"), QStringLiteral("--help")});
    QCOMPARE(parsed.outcome, SParsedCommandLine::Outcome::Help);
    // An option present in every build: it shows that the usage text is really there, so a missing
    // MQTT entry below is not due to an empty text.
    QVERIFY(parsed.usage.contains(QLatin1String("--sim-rate")));
    // The help must hold all four texts or none of them, depending on the build, so one test
    // serves both.
    for (const char *option : {"--mqtt <url>", "--mqtt-queue", "--mqtt-commands", "MQTT broker"})
        QCOMPARE(parsed.usage.contains(QLatin1String(option)), CMqttClient::isAvailable());
}

void TestMonitorParts::lineOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: parsed
    QTest::addColumn<SLineSettings>("line");
    // The mask tells which outputs the command line names, the next column which of those are to
    // be on. An output switched off is in the mask alone, which keeps it apart from one never
    // mentioned.
    QTest::addColumn<int>("outputsMask");
    QTest::addColumn<int>("outputsOn");
    using P = SLineSettings::Parity;
    using S = SLineSettings::StopBits;
    using F = SLineSettings::FlowControl;
    // Builds the settings a row expects from the four values these options set.
    const auto line = [](qint32 bits, P parity, S stops, F flow) {
        SLineSettings settings;
        settings.dataBits = bits;
        settings.parity = parity;
        settings.stopBits = stops;
        settings.flowControl = flow;
        return settings;
    };
    const SLineSettings plain;
    const int dtr = IKestrixLine::Dtr;
    const int rts = IKestrixLine::Rts;

    QTest::newRow("none given: 8N1") << QStringList {} << QString() << plain << 0 << 0;
    QTest::newRow("7E1") << QStringList {"--databits", "7", "--parity", "even"} << QString()
                         << line(7, P::Even, S::One, F::None) << 0 << 0;
    QTest::newRow("8O2, RTS/CTS") << QStringList {"--parity", "odd", "--stopbits", "2", "--flow", "hard"} << QString()
                                  << line(8, P::Odd, S::Two, F::RtsCts) << 0 << 0;
    QTest::newRow("5M1.5, XON/XOFF") << QStringList {"--databits", "5",   "--parity", "mark",
                                                     "--stopbits", "1.5", "--flow",   "soft"}
                                     << QString() << line(5, P::Mark, S::OneAndHalf, F::XonXoff) << 0 << 0;
    QTest::newRow("space parity, in capitals")
        << QStringList {"--parity", "SPACE"} << QString() << line(8, P::Space, S::One, F::None) << 0 << 0;
    // Both outputs are named, so both bits are in the mask, but only the one for RTS is on.
    QTest::newRow("--dtr off --rts on") << QStringList {"--dtr", "off", "--rts", "on"} << QString() << plain
                                        << (dtr | rts) << rts;
    QTest::newRow("--dtr on") << QStringList {"--dtr", "on"} << QString() << plain << dtr << dtr;
    // Software flow control leaves RTS free, so --rts is accepted here, while the last row below
    // refuses it under --flow hard.
    QTest::newRow("--rts off under XON/XOFF") << QStringList {"--rts", "off", "--flow", "soft"} << QString()
                                              << line(8, P::None, S::One, F::XonXoff) << rts << 0;

    // The settings and the two zeros merely fill the columns: lineOptions() returns after checking
    // the error and never compares them.
    const auto wrong = [&](const char *name, const QStringList &arguments, const char *error) {
        QTest::newRow(name) << arguments << QString::fromLatin1(error) << plain << 0 << 0;
    };
    wrong("9 data bits", {"--databits", "9"}, "--databits is 5, 6, 7 or 8, not \"9\"");
    wrong("4 data bits", {"--databits", "4"}, "--databits is 5, 6, 7 or 8, not \"4\"");
    wrong("data bits not a number", {"--databits", "eight"}, "--databits is 5, 6, 7 or 8, not \"eight\"");
    wrong("parity by letter", {"--parity", "e"}, "--parity is none, odd, even, mark or space, not \"e\"");
    // An empty value is an error as well and does not fall back to the default.
    wrong("no parity given", {"--parity", ""}, "--parity is none, odd, even, mark or space, not \"\"");
    wrong("3 stop bits", {"--stopbits", "3"}, "--stopbits is 1, 1.5 or 2, not \"3\"");
    wrong("1,5 stop bits", {"--stopbits", "1,5"}, "--stopbits is 1, 1.5 or 2, not \"1,5\"");
    wrong("flow by the other names", {"--flow", "rtscts"}, "--flow is none, hard or soft, not \"rtscts\"");
    wrong("dtr 1", {"--dtr", "1"}, "--dtr is on or off, not \"1\"");
    wrong("rts toggle", {"--rts", "toggle"}, "--rts is on or off, not \"toggle\"");
    // Refused although --rts comes before --flow, so the conflict cannot be judged from the
    // options read up to --rts.
    wrong("rts under RTS/CTS", {"--rts", "on", "--flow", "hard"},
          "--rts is the driver's to set under --flow hard (RTS/CTS)");
}

void TestMonitorParts::lineOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(SLineSettings, line);
    QFETCH(int, outputsMask);
    QFETCH(int, outputsOn);
    // The parser takes the arguments as a program gets them, with the program's name first.
    arguments.prepend(QStringLiteral("kestrix-monitor"));
    const SParsedCommandLine parsed = parseMonitorCommandLine(arguments);
    QCOMPARE(parsed.error, error);
    if (!error.isEmpty()) {
        QCOMPARE(parsed.outcome, SParsedCommandLine::Outcome::Error);
        // After an error the options are not looked at, so nothing may rely on their values.
        return;
    }
    QCOMPARE(parsed.outcome, SParsedCommandLine::Outcome::Run);
    QVERIFY(parsed.options.line == line);
    // Given at all, even as the default: a replay then keeps to it.
    const bool lineGiven = arguments.contains("--databits") || arguments.contains("--parity")
                           || arguments.contains("--stopbits") || arguments.contains("--flow");
    // Works out from the arguments what the parser should have noted. --dtr and --rts do not
    // count, so a command line with these alone leaves lineGiven false.
    QCOMPARE(parsed.options.lineGiven, lineGiven);
    QCOMPARE(parsed.options.outputsMask, outputsMask);
    QCOMPARE(parsed.options.outputsOn, outputsOn);
}

void TestMonitorParts::lineCommands_data()
{
    QTest::addColumn<QString>("typed");
    // The two enums are stored as int, so they need no declaration as metatypes.
    QTest::addColumn<int>("parsed"); // LineCommand::Parsed
    QTest::addColumn<int>("kind"); // SLineCommand::Kind
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("breakMs");
    QTest::addColumn<QString>("error");
    using K = SLineCommand::Kind;
    // The typed text is the row's name as well, so a failure shows the command itself.
    const auto command = [](const char *typed, K kind, int line, bool on, int breakMs) {
        QTest::newRow(typed) << QString::fromLatin1(typed) << int(LineCommand::Parsed::Command) << int(kind) << line
                             << on << breakMs << QString();
    };
    const auto wrong = [](const char *typed, const char *error) {
        QTest::newRow(typed) << QString::fromLatin1(typed) << int(LineCommand::Parsed::Wrong) << 0 << 0 << false << 0
                             << QString::fromLatin1(error);
    };
    // Text that is no line command gives no error, which keeps it apart from a line command with a
    // mistake in it.
    const auto notOne = [](const char *typed) {
        QTest::newRow(typed) << QString::fromLatin1(typed) << int(LineCommand::Parsed::NotOne) << 0 << 0 << false << 0
                             << QString();
    };
    // A break without a length lasts 250 ms.
    command("break", K::Break, 0, false, 250);
    command("break 1000", K::Break, 0, false, 1000);
    // Capitals and extra blanks make no difference, and 1 ms is the shortest length accepted.
    command("  BREAK   1  ", K::Break, 0, false, 1);
    command("dtr on", K::SetOutput, IKestrixLine::Dtr, true, 0);
    command("dtr off", K::SetOutput, IKestrixLine::Dtr, false, 0);
    command("rts ON", K::SetOutput, IKestrixLine::Rts, true, 0);
    // A toggle names no state; the false fills the column and is not compared.
    command("rts toggle", K::ToggleOutput, IKestrixLine::Rts, false, 0);
    command("dtr toggle", K::ToggleOutput, IKestrixLine::Dtr, false, 0);
    command("lines", K::ShowLines, 0, false, 0);
    wrong("break 0", "a break lasts 1 to 10000 ms, not \"0\"");
    // One past the longest length. A value out of range is refused, not brought back to the limit.
    wrong("break 10001", "a break lasts 1 to 10000 ms, not \"10001\"");
    wrong("break soon", "a break lasts 1 to 10000 ms, not \"soon\"");
    wrong("break 100 200", "break takes one length in milliseconds at most");
    wrong("dtr", "dtr takes on, off or toggle");
    wrong("rts 1", "rts takes on, off or toggle");
    wrong("dtr on now", "dtr takes on, off or toggle");
    wrong("lines now", "lines takes nothing after it");
    notOne("hex 01 02");
    // The first word decides: "break" here is text to send.
    notOne("text break");
    // The word has to match whole; beginning with "break" is not enough.
    notOne("breaks");
    notOne("");
}

void TestMonitorParts::lineCommands()
{
    QFETCH(QString, typed);
    QFETCH(int, parsed);
    QFETCH(int, kind);
    QFETCH(int, line);
    QFETCH(bool, on);
    QFETCH(int, breakMs);
    QFETCH(QString, error);
    SLineCommand command;
    QString why;
    // The reason is compared for every outcome, so a command understood and a text that is none
    // must both leave it empty.
    QCOMPARE(int(LineCommand::parse(typed, &command, &why)), parsed);
    QCOMPARE(why, error);
    if (parsed != int(LineCommand::Parsed::Command))
        return;
    QCOMPARE(int(command.kind), kind);
    // From here on a field is compared only for the kinds that use it, so the zeros and false in
    // the other rows are no promise about what parse() leaves there.
    if (command.kind == SLineCommand::Kind::Break)
        QCOMPARE(command.breakMs, breakMs);
    if (command.kind == SLineCommand::Kind::SetOutput || command.kind == SLineCommand::Kind::ToggleOutput)
        QCOMPARE(int(command.line), line);
    if (command.kind == SLineCommand::Kind::SetOutput)
        QCOMPARE(command.on, on);
}

// Runs the tests under a QCoreApplication, without a display, which provides the event loop that
// the polling and waiting above need. The moc output is included after it because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMonitorParts)
#include "tst_monitorparts.moc"
