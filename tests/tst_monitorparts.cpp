// Parts of the monitor that its end-to-end runs cannot pin down: every form a
// send command takes, the status line on a terminal and the line typed below
// it.
#include "ceventoutput.h"
#include "clineeditor.h"
#include "cscreen.h"
#include "ctextlines.h"
#include "eventformat.h"
#include "sendcommand.h"
#include "summaryformat.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// What a command sends, in a form a table can spell out.
QString describe(const SSendCommand &command)
{
    switch (command.kind) {
    case SSendCommand::Kind::Bytes:
        return QStringLiteral("hex ") + QString::fromLatin1(command.bytes.toHex());
    case SSendCommand::Kind::Frame: {
        QStringList words;
        for (quint16 word : command.frame.m_words)
            words.append(QString::number(word));
        return QStringLiteral("frame %1 %2").arg(command.frame.m_data0).arg(words.join(QLatin1Char(',')));
    }
    case SSendCommand::Kind::Packet:
        return QStringLiteral("packet %1 %2")
            .arg(command.code, 4, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(command.bytes.toHex()));
    case SSendCommand::Kind::Text:
        return QStringLiteral("text ") + QString::fromLatin1(command.bytes.toHex());
    case SSendCommand::Kind::File:
        return QStringLiteral("file ") + command.path;
    }
    return QString();
}

QByteArray readAll(std::FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, static_cast<int>(n));
    return bytes;
}

} // namespace

class TestMonitorParts : public QObject
{
    Q_OBJECT

private slots:
    void sendCommands_data();
    void sendCommands();
    void bottomLineFitsTheTerminal_data();
    void bottomLineFitsTheTerminal();
    void statusLineStaysBelowTheEvents();
    void lineEditor_data();
    void lineEditor();
    void textLines_data();
    void textLines();
    void hexRowsShowThePrintableBytes();
    void fastTextIsTheText();
    void timestamps_data();
    void timestamps();
    void csvRowOfAFrame();
    void logHoldsTheEventsOnly();
};

void TestMonitorParts::sendCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("sends"); // empty: refused

    const QString zeros = QStringLiteral("0,0,0,0,0,0,0");
    QTest::newRow("hex with spaces") << "hex CA 01 00 14"
                                     << "hex ca010014";
    QTest::newRow("hex, pairs run together, either case") << "hex ca0102 03"
                                                          << "hex ca010203";
    QTest::newRow("hex, tabs and trailing blanks") << "hex   CA01\t02  "
                                                   << "hex ca0102";
    QTest::newRow("hex, half a pair") << "hex CA 0"
                                      << "";
    QTest::newRow("hex, a pair split by a space") << "hex C A"
                                                  << "";
    QTest::newRow("hex, not a digit") << "hex CA 0G"
                                      << "";
    QTest::newRow("hex, nothing") << "hex"
                                  << "";
    QTest::newRow("hex, 0x before each pair") << "hex 0xCA 0X01"
                                              << "hex ca01";
    QTest::newRow("hex, 0x before a run of pairs") << "hex 0xCA0100"
                                                   << "hex ca0100";
    QTest::newRow("hex, 0x alone") << "hex 0x"
                                   << "";
    QTest::newRow("hex, 0x and half a pair") << "hex 0xC"
                                             << "";
    QTest::newRow("hex, 200000 digits in one run")
        << "hex " + QString(200000, QLatin1Char('a')) << "hex " + QString(200000, QLatin1Char('a'));
    QTest::newRow("frame, data byte only") << "frame 16"
                                           << "frame 16 0," + zeros;
    QTest::newRow("frame, 0x-hex and blanks") << "frame 0x41, 7 ,0xFFFF"
                                              << "frame 65 7,65535,0,0,0,0,0,0";
    QTest::newRow("frame, all nine fields") << "frame 1,2,3,4,5,6,7,8,9"
                                            << "frame 1 2,3,4,5,6,7,8,9";
    QTest::newRow("frame, data byte too big") << "frame 256"
                                              << "";
    QTest::newRow("frame, word too big") << "frame 1,0x10000"
                                         << "";
    QTest::newRow("frame, ten fields") << "frame 1,2,3,4,5,6,7,8,9,10"
                                       << "";
    QTest::newRow("frame, empty field") << "frame 1,,2"
                                        << "";
    QTest::newRow("frame, negative") << "frame -1"
                                     << "";
    QTest::newRow("frame, leading zero is decimal") << "frame 010"
                                                    << "frame 10 0," + zeros;
    QTest::newRow("frame, 0x alone") << "frame 0x"
                                     << "";
    QTest::newRow("packet") << "packet 0110:AA55"
                            << "packet 0110 aa55";
    QTest::newRow("packet, 0x code, no payload") << "packet 0x8001:"
                                                 << "packet 8001 ";
    QTest::newRow("packet, short code") << "packet 7:01"
                                        << "packet 0007 01";
    QTest::newRow("packet, code of five digits") << "packet 12345:00"
                                                 << "";
    QTest::newRow("packet, no colon") << "packet 0110"
                                      << "";
    QTest::newRow("packet, largest payload")
        << "packet 1:" + QString(2 * 1038, QLatin1Char('0')) << "packet 0001 " + QString(2 * 1038, QLatin1Char('0'));
    QTest::newRow("packet, payload too long") << "packet 1:" + QString(2 * 1039, QLatin1Char('0')) << "";
    QTest::newRow("text with C escapes") << "text AT\\r\\n"
                                         << "text 41540d0a";
    QTest::newRow("text, every escape") << "text \\a\\b\\e\\f\\t\\v\\\\\\\"\\'\\?\\0\\101\\x41\\x4"
                                        << "text 07081b0c090b5c22273f00414104";
    QTest::newRow("text keeps its blanks") << "text  a b  "
                                           << "text 2061206220"
                                              "20";
    QTest::newRow("text as UTF-8") << QStringLiteral("text \u00e9") << "text c3a9";
    QTest::newRow("text, an unknown escape") << "text \\q"
                                             << "";
    QTest::newRow("text, an escape cut short") << "text a\\"
                                               << "";
    QTest::newRow("text, octal above 377") << "text \\400"
                                           << "";
    QTest::newRow("text, nothing") << "text"
                                   << "";
    QTest::newRow("file") << "file " + QStringLiteral(__FILE__) << "file " + QStringLiteral(__FILE__);
    QTest::newRow("file that is not there") << "file /nonexistent/file"
                                            << "";
    QTest::newRow("file that is a folder") << "file /"
                                           << "";
    QTest::newRow("the option's spelling") << "--send-frame 1,2"
                                           << "frame 1 2,0,0,0,0,0,0,0";
    QTest::newRow("command word in capitals") << "FRAME 1"
                                              << "frame 1 0," + zeros;
    QTest::newRow("unknown command") << "send 1"
                                     << "";
}

void TestMonitorParts::sendCommands()
{
    QFETCH(QString, line);
    QFETCH(QString, sends);

    SSendCommand command;
    QString error;
    const bool parsed = parseSendLine(line, &command, &error);
    QCOMPARE(parsed, !sends.isEmpty());
    if (parsed)
        QCOMPARE(describe(command), sends);
    else
        QVERIFY(!error.isEmpty());
}

void TestMonitorParts::bottomLineFitsTheTerminal_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("shown");

    const QString status = QStringLiteral("in 1200 B  out 24 B  frames 50 (25.0/s)  packets 12"); // 51 columns
    QTest::newRow("status that fits") << "in 1 B"
                                      << "" << 40 << "in 1 B";
    QTest::newRow("status cut, the last column left free") << status << "" << 40 << status.left(39);
    QTest::newRow("width unknown: 80") << status << "" << 0 << status;
    QTest::newRow("typed after the status") << "in 1 B"
                                            << "frame 1" << 40 << "in 1 B   > frame 1";
    QTest::newRow("typed whole, the status cut") << status << "frame 1,2" << 40 << status.left(25) + "   > frame 1,2";
    QTest::newRow("typed longer than the width: its end")
        << status << "hex " + QString(60, QLatin1Char('A')) << 30 << QString(29, QLatin1Char('A'));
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
    QVERIFY(screen.flush(&error)); // nothing changed: nothing drawn
    // Narrower: the terminal has wrapped the line drawn for 40 columns over
    // two rows of 25, both erased, and it is drawn again for the new width.
    columns = 25;
    QVERIFY(screen.flush(&error));
    screen.eraseBottomLine();
    screen.writeLine("summary");
    QVERIFY(screen.flush(&error));
    const QByteArray erase = "\r\033[J";
    QCOMPARE(readAll(terminal), "in 1 B" + erase + "event\nin 1 B" + erase + status.left(39).toUtf8()
                                    + "\r\033[1A\033[J" + status.left(24).toUtf8() + erase + "summary\n");
    std::fclose(terminal);
}

void TestMonitorParts::lineEditor_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("typing");

    QTest::newRow("a line and the start of the next") << QByteArray("frame 1\nfra") << QStringList {"frame 1"} << "fra";
    QTest::newRow("Enter as carriage return") << QByteArray("hex CA\r") << QStringList {"hex CA"} << "";
    QTest::newRow("backspace and delete") << QByteArray("frame 12\x7f"
                                                        "3\b4")
                                          << QStringList {} << "frame 14";
    QTest::newRow("backspace takes a whole character") << QByteArray("text \xc3\xa9\x7f") << QStringList {} << "text ";
    QTest::newRow("Ctrl-U empties the line") << QByteArray("nonsense\x15"
                                                           "hex 01\n")
                                             << QStringList {"hex 01"} << "";
    QTest::newRow("arrow and function keys left out")
        << QByteArray("fr\x1b[Dam\x1bOPe\x1b[15~ 1") << QStringList {} << "frame 1";
    QTest::newRow("other control keys left out") << QByteArray("fr\x01\x02"
                                                               "ame")
                                                 << QStringList {} << "frame";
    QTest::newRow("empty lines left out") << QByteArray("\n  \nframe 2\n") << QStringList {"frame 2"} << "";
}

void TestMonitorParts::lineEditor()
{
    QFETCH(QByteArray, keys);
    QFETCH(QStringList, lines);
    QFETCH(QString, typing);
    // In one piece and key by key alike: an escape sequence may be split.
    for (int chunk : {keys.size(), 1}) {
        CLineEditor editor;
        QStringList found;
        for (int i = 0; i < keys.size(); i += chunk)
            found += editor.feed(keys.mid(i, chunk));
        QCOMPARE(found, lines);
        QCOMPARE(editor.text(), typing);
    }
}

void TestMonitorParts::textLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("waiting");

    QTest::newRow("lines at \\n") << QList<QByteArray> {"AT\nOK\n"} << QList<QByteArray> {"AT", "OK"} << QByteArray();
    QTest::newRow("\\r\\n split between two reads")
        << QList<QByteArray> {"OK\r", "\nER"} << QList<QByteArray> {"OK"} << QByteArray("ER");
    QTest::newRow("a lone \\r stays in the line")
        << QList<QByteArray> {"a\rb\n"} << QList<QByteArray> {"a\rb"} << QByteArray();
    QTest::newRow("empty lines") << QList<QByteArray> {"\n\r\n"} << QList<QByteArray> {"", ""} << QByteArray();
    QTest::newRow("a prompt waits") << QList<QByteArray> {"login: "} << QList<QByteArray> {} << QByteArray("login: ");
    const QByteArray longLine(CTextLines::MaxLine + 10, 'x');
    QTest::newRow("a long line is cut") << QList<QByteArray> {longLine.left(600), longLine.mid(600) + "\n"}
                                        << QList<QByteArray> {longLine.left(CTextLines::MaxLine), QByteArray(10, 'x')}
                                        << QByteArray();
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
    qint64 time = 1000;
    for (const QByteArray &chunk : chunks) {
        for (const CTextLines::SLine &line : text.feed(chunk, ++time))
            found.append(line.bytes);
    }
    QCOMPARE(found, lines);
    QVERIFY(text.takeWaiting(1000).isEmpty()); // younger than that
    const QVector<CTextLines::SLine> left = text.takeWaiting(time);
    QCOMPARE(left.isEmpty() ? QByteArray() : left.first().bytes, waiting);
}

void TestMonitorParts::hexRowsShowThePrintableBytes()
{
    const QByteArray bytes = QByteArray("AT\r\n") + QByteArray::fromHex("CA0100147F80") + QByteArray("0123456789");
    const QStringList rows = EventFormat::hexRows(bytes);
    QCOMPARE(rows, (QStringList {"41 54 0D 0A CA 01 00 14 7F 80 30 31 32 33 34 35  |AT........012345|",
                                 "36 37 38 39                                      |6789|"}));
    QVERIFY(EventFormat::hexRows(QByteArray()).isEmpty());

    // The rows as the monitor writes them, straight into bytes.
    QByteArray written;
    EventFormat::appendHexRows(bytes, "first ", "next ", written);
    QCOMPARE(written, ("first " + rows.at(0) + "\nnext " + rows.at(1)).toLatin1());
}

void TestMonitorParts::fastTextIsTheText()
{
    // Frames and packets come by the million a second and are written
    // straight into bytes: the same text as the general form.
    SHostEvent frame = SHostEvent::now(SHostEvent::Kind::FrameIn);
    frame.frame.m_data0 = 0xAB;
    for (int i = 0; i < 8; ++i)
        frame.frame.m_words[i] = static_cast<quint16>(0x1234 * (i + 1));
    SHostEvent packet = SHostEvent::now(SHostEvent::Kind::PacketIn);
    packet.packet = {0x8110, 3};
    packet.bytes = QByteArray::fromHex("00CAFF");
    SHostEvent empty = packet;
    empty.packet = {0x0001, 0};
    empty.bytes.clear();
    SHostEvent sent = frame;
    sent.kind = SHostEvent::Kind::FrameOut;
    for (const SHostEvent &event : {frame, packet, empty, sent}) {
        QByteArray fast("x");
        EventFormat::appendTextWithoutTime(event, fast);
        QCOMPARE(fast, "x" + EventFormat::textWithoutTime(event).toUtf8());
    }
    const qint64 timeMs = frame.timeMs;
    for (auto style : {EventFormat::Timestamp::None, EventFormat::Timestamp::Time, EventFormat::Timestamp::DateTime,
                       EventFormat::Timestamp::Delta})
        QCOMPARE(EventFormat::timestampBytes(style, timeMs, timeMs - 1500),
                 EventFormat::timestamp(style, timeMs, timeMs - 1500).toLatin1());
}

void TestMonitorParts::timestamps_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<qint64>("previousMs");
    QTest::addColumn<QString>("pattern");
    using Style = EventFormat::Timestamp;
    QTest::newRow("none") << int(Style::None) << qint64(0) << "^$";
    QTest::newRow("time of day") << int(Style::Time) << qint64(0) << "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$";
    QTest::newRow("date and time") << int(Style::DateTime) << qint64(0)
                                   << "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$";
    QTest::newRow("delta, the first") << int(Style::Delta) << qint64(0) << "^   \\+0\\.000$";
    QTest::newRow("delta") << int(Style::Delta) << qint64(1700000000000 - 1250) << "^   \\+1\\.250$";
}

void TestMonitorParts::timestamps()
{
    QFETCH(int, style);
    QFETCH(qint64, previousMs);
    QFETCH(QString, pattern);
    const QString stamp = EventFormat::timestamp(static_cast<EventFormat::Timestamp>(style), 1700000000000, previousMs);
    QVERIFY2(QRegularExpression(pattern).match(stamp).hasMatch(), qPrintable(stamp));
}

void TestMonitorParts::csvRowOfAFrame()
{
    SHostEvent frame = SHostEvent::now(SHostEvent::Kind::FrameIn);
    frame.frame.m_data0 = 17;
    for (int i = 0; i < 8; ++i)
        frame.frame.m_words[i] = static_cast<quint16>(1000 * i + 1);
    QCOMPARE(EventFormat::csvHeader(), QStringLiteral("time,data0,w1,w2,w3,w4,w5,w6,w7,w8"));
    const QString row = EventFormat::csvRow(frame);
    QVERIFY2(row.endsWith(QLatin1String(",17,1,1001,2001,3001,4001,5001,6001,7001")), qPrintable(row));
    QCOMPARE(QDateTime::fromString(row.section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs).toMSecsSinceEpoch(),
             frame.timeMs);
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
        CEventOutput::Settings settings;
        settings.statusLine = true;
        CEventOutput output(settings, terminal, [] { return 80; });
        QString error;
        output.setLog(std::make_unique<CLineFile>(QStringLiteral("the log"), logPath, CLineFile::Mode::Replace));
        QVERIFY(output.openFiles(&error));
        output.setStatus(QStringLiteral("in 1 B"));
        output.write(event);
        output.writeSummary(summary);
        output.finish();
    }
    std::fclose(terminal);

    QByteArray lines = EventFormat::text(event).toUtf8() + '\n';
    for (const QString &line : SummaryFormat::summaryText(summary))
        lines += line.toUtf8() + '\n';
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), lines);
}

QTEST_GUILESS_MAIN(TestMonitorParts)
#include "tst_monitorparts.moc"
