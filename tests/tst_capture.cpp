// SPDX-License-Identifier: MIT
// Captures: the format as the writer writes it and the reader reads it,
// captures edited by hand, bad ones refused with their reason, raw files of
// bytes paced at a baud rate, a writer whose disk fails, and (on
// pseudo-terminals) a host's run recorded with what went each way.
#include "captureformat.h"
#include "ccapturefile.h"
#include "ccapturerecorder.h"
#include "ccapturewriter.h"

#ifdef KESTRIX_LIBRARY_FILE
#include "chostsession.h"
#include "ckestrixhost.h"
#include "csimulateddevice.h"
#endif

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

using Direction = CaptureFormat::Direction;

// Gives back the path even when the write fails: the warning shows in the log, and the test then
// fails on opening the file. The file is closed on return, so a caller can read it at once. It
// lasts as long as dir does, so dir has to outlive its use.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

const QByteArray Header = QByteArrayLiteral(
    "{\"kestrixCapture\":1,\"program\":\"test\",\"port\":\"/dev/pts/9\",\"baud\":115200,\"started\":\"\"}\n");

// Every received chunk of a capture, read back.
QList<QByteArray> chunksOf(CCaptureFile &capture)
{
    QList<QByteArray> chunks;
    for (int i = 0; i < capture.chunkCount(); ++i) {
        QByteArray bytes;
        QString error;
        if (!capture.readChunk(i, &bytes, &error))
            qWarning("chunk %d: %s", i, qPrintable(error));
        // Added even after a failed read, so that the list has one entry per chunk and a
        // comparison fails at the right index.
        chunks.append(bytes);
    }
    return chunks;
}

} // namespace

// Qt Test runs the private slots one by one. A slot whose name ends in _data fills the table for
// the slot named without that ending, which then runs once per row and takes its values with
// QFETCH. The tests share no fixture: each makes the files, writers and readers it needs.
class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatTheWriterWrote();
    void keepsTheLine();
    void readsCapturesEditedByHand_data();
    void readsCapturesEditedByHand();
    void refusesBadCaptures_data();
    void refusesBadCaptures();
    void playsWhatCameBeforeACutLastLine();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void pacesRawFilesAtTheBaudRate_data();
    void pacesRawFilesAtTheBaudRate();
    void writerSaysWhyItCannotWrite_data();
    void writerSaysWhyItCannotWrite();
    void writerEndsOnAFailedWrite();
    void writerLosesNothingWhileWaitingForRoom();
#ifdef KESTRIX_LIBRARY_FILE
    // Needs a library to load into a host, so it is declared and defined only when the build gives
    // the library's path.
    void recordsWhatWentEachWay();
#endif
};

// A round trip: what goes in through the writer has to come out of the reader the same, and then
// the text of the file is looked at by itself. Without the second part, a writer and a reader that
// agreed on a wrong format would pass.
void TestCapture::readsWhatTheWriterWrote()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.jsonl"));
    CaptureFormat::SHeader header;
    header.program = QStringLiteral("kestrix-test 1.0");
    header.port = QStringLiteral("/dev/pts/\"7\"\\\n"); // a name the JSON escapes
    header.baudRate = 921600;
    header.started = QStringLiteral("2026-12-22T15:30:54.421+01:00");

    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(static_cast<char>(i));
    // Three sizes with a purpose: each byte value once, a single byte with its high bit set, and a
    // chunk long enough that its line has 140000 hex digits. Each has to come back as one chunk,
    // neither split nor joined to the next.
    const QList<QByteArray> received {everyByte, QByteArray(1, '\xCA'), QByteArray(70000, '\x55')};
    CCaptureWriter writer;
    QString error;
    QVERIFY2(writer.open(path, header, &error), qPrintable(error));
    writer.add(Direction::Received, received.at(0));
    writer.add(Direction::Sent, QByteArrayLiteral("AT\r\n"));
    writer.add(Direction::Received, received.at(1));
    writer.add(Direction::Received, QByteArray()); // nothing to keep
    writer.add(Direction::Received, received.at(2));
    // The file is read only after this: add() hands chunks to a queue, and finish() reports
    // whether they were written.
    QVERIFY2(writer.finish(&error), qPrintable(error));
    // The empty chunk adds nothing here, and no line to the file either, as the count of lines
    // below shows.
    QCOMPARE(writer.receivedBytes(), 256 + 1 + 70000);
    QCOMPARE(writer.sentBytes(), 4);

    CCaptureFile capture;
    // Baud rate 0: a capture brings its own rate in its header, 921600 here, so the caller need
    // not know one.
    QVERIFY2(capture.open(path, 0, &error), qPrintable(error));
    QCOMPARE(capture.kind(), CCaptureFile::Kind::Capture);
    QCOMPARE(capture.header().program, header.program);
    QCOMPARE(capture.header().port, header.port);
    QCOMPARE(capture.header().baudRate, header.baudRate);
    QCOMPARE(capture.header().started, header.started);
    QCOMPARE(chunksOf(capture), received);
    QCOMPARE(capture.receivedBytes(), 256 + 1 + 70000);
    QCOMPARE(capture.sentBytes(), 4);
    // Not strictly less: chunks added right after one another can fall in the same microsecond.
    QVERIFY(capture.chunkTimeUs(0) <= capture.chunkTimeUs(1));
    QVERIFY(capture.chunkTimeUs(1) <= capture.chunkTimeUs(2));
    // A capture is as long as the time of its last received chunk, not the time until finish().
    QCOMPARE(capture.lengthUs(), capture.chunkTimeUs(2));
    QCOMPARE(capture.chunkAt(0), 0);
    // A time past the end gives the number of chunks, 3, which is one more than the last index. A
    // caller has to check for it before reading a chunk.
    QCOMPARE(capture.chunkAt(capture.lengthUs() + 1), 3);

    // One JSON object a line, the header first: what grep and jq read.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 1 + 4 + 1); // the header, four chunks, nothing after the last end
    QVERIFY(lines.first().startsWith("{\"kestrixCapture\":1,"));
    QVERIFY(lines.at(2).contains("\"tx\":\"41540d0a\"}"));
    // The first five only: the sixth piece of the split is the empty one after the last line end,
    // which is no JSON object.
    for (const QByteArray &line : lines.mid(0, 5))
        QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.left(80).constData());
}

// Writes one record of control lines and one of settings between two received bytes, then checks
// them as text, through the reader and through parseChunk().
void TestCapture::keepsTheLine()
{
    // The line the capture was recorded at, and the changes of its control
    // lines and settings in order with the bytes; an older capture, which
    // names no line, ran at 8N1.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.jsonl"));
    CaptureFormat::SHeader header;
    // Each of the four differs from the default of 8N1 without flow control, so a field lost on
    // the way cannot pass for one that was kept.
    header.line.dataBits = 7;
    header.line.parity = SLineSettings::Parity::Even;
    header.line.stopBits = SLineSettings::StopBits::OneAndHalf;
    header.line.flowControl = SLineSettings::FlowControl::RtsCts;
    CCaptureWriter writer;
    QString error;
    QVERIFY2(writer.open(path, header, &error), qPrintable(error));
    writer.add(Direction::Received, QByteArrayLiteral("a"));
    CaptureFormat::SLineRecord lines;
    lines.lines = IKestrixLine::Dtr | IKestrixLine::Cts | IKestrixLine::Ri;
    writer.addLineRecord(lines);
    // Only the flow control is changed, so the framing is written as the default 8N1. The control
    // lines are left unset, and the record is written without a "lines" key.
    CaptureFormat::SLineRecord settings;
    settings.hasSettings = true;
    settings.settings.flowControl = SLineSettings::FlowControl::XonXoff;
    writer.addLineRecord(settings);
    writer.add(Direction::Received, QByteArrayLiteral("b"));
    QVERIFY2(writer.finish(&error), qPrintable(error));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> written = file.readAll().split('\n');
    // The framing is one word: 7 data bits, E for even parity, 1.5 stop bits. RTS/CTS is written
    // as "hard", XON/XOFF as "soft".
    QVERIFY2(written.at(0).contains(",\"line\":\"7E1.5\",\"flow\":\"hard\","), written.at(0).constData());
    QVERIFY2(written.at(2).endsWith(",\"lines\":[\"dtr\",\"cts\",\"ri\"]}"), written.at(2).constData());
    QVERIFY2(written.at(3).endsWith(",\"line\":\"8N1\",\"flow\":\"soft\"}"), written.at(3).constData());

    CCaptureFile capture;
    QVERIFY2(capture.open(path, 0, &error), qPrintable(error));
    QVERIFY(capture.header().line == header.line);
    // Line records are counted apart from the chunks: the file has four records after its header,
    // but the reader plays two chunks, "a" and "b".
    QCOMPARE(capture.lineRecords(), 2);
    QCOMPARE(chunksOf(capture), (QList<QByteArray> {"a", "b"}));
    CaptureFormat::SChunk chunk;
    QVERIFY2(CaptureFormat::parseChunk(written.at(2), &chunk, &error), qPrintable(error));
    QCOMPARE(chunk.direction, Direction::Line);
    QCOMPARE(chunk.line.lines, lines.lines);
    QVERIFY(!chunk.line.hasSettings);
    QVERIFY2(CaptureFormat::parseChunk(written.at(3), &chunk, &error), qPrintable(error));
    // -1 means that the record says nothing of the control lines. 0 could not stand for that, as
    // it is the value with no line's bit set.
    QCOMPARE(chunk.line.lines, -1);
    QVERIFY(chunk.line.hasSettings && chunk.line.settings == settings.settings);

    CCaptureFile older;
    QVERIFY2(older.open(writeFile(dir, QStringLiteral("older.jsonl"), Header + "{\"us\":5,\"rx\":\"ca\"}\n"), 0,
                        &error),
             qPrintable(error));
    QVERIFY(older.header().line == SLineSettings());
    QCOMPARE(older.lineRecords(), 0);
}

// Files that differ from what the writer makes but mean the same. Nearly all the rows hold one
// received chunk, ca 01, so that only the form of the text changes from row to row.
void TestCapture::readsCapturesEditedByHand_data()
{
    QTest::addColumn<QByteArray>("lead"); // before the header
    QTest::addColumn<QByteArray>("body"); // after it
    QTest::addColumn<QList<QByteArray>>("received");

    const QList<QByteArray> ca01 {QByteArray::fromHex("ca01")};
    QTest::newRow("upper-case hex") << QByteArray() << QByteArray("{\"us\":5,\"rx\":\"CA01\"}\n") << ca01;
    QTest::newRow("keys reordered, spaced, one more")
        << QByteArray() << QByteArray("{ \"rx\" : \"ca01\", \"note\": \"reply\", \"us\" : 5 }\n") << ca01;
    QTest::newRow("time as 5.0") << QByteArray() << QByteArray("{\"us\":5.0,\"rx\":\"ca01\"}\n") << ca01;
    QTest::newRow("Windows line ends") << QByteArray() << QByteArray("{\"us\":5,\"rx\":\"ca01\"}\r\n") << ca01;
    QTest::newRow("blank lines") << QByteArray() << QByteArray("\n{\"us\":5,\"rx\":\"ca01\"}\n\n") << ca01;
    // A missing line end alone does not make a line cut short: this one is a complete JSON object,
    // so it plays and gives no warning.
    QTest::newRow("last line whole, without its end")
        << QByteArray() << QByteArray("{\"us\":5,\"rx\":\"ca01\"}") << ca01;
    QTest::newRow("sent bytes are not played")
        << QByteArray() << QByteArray("{\"us\":1,\"tx\":\"00\"}\n{\"us\":5,\"rx\":\"ca01\"}\n") << ca01;
    // Equal times are in order, since only a step backwards is refused. The two stay separate
    // chunks, in the order of their lines.
    QTest::newRow("two at the same time")
        << QByteArray() << QByteArray("{\"us\":5,\"rx\":\"ca\"}\n{\"us\":5,\"rx\":\"01\"}\n")
        << QList<QByteArray> {"\xCA", "\x01"};
    // As an editor may save it: never played as raw bytes.
    QTest::newRow("a byte order mark") << QByteArray("\xEF\xBB\xBF") << QByteArray("{\"us\":5,\"rx\":\"ca01\"}\n")
                                       << ca01;
    QTest::newRow("blank lines before the header")
        << QByteArray("\n \r\n") << QByteArray("{\"us\":5,\"rx\":\"ca01\"}\n") << ca01;
    QTest::newRow("a byte order mark on a blank line")
        << QByteArray("\xEF\xBB\xBF\r\n") << QByteArray("{\"us\":5,\"rx\":\"ca01\"}\n") << ca01;
}

void TestCapture::readsCapturesEditedByHand()
{
    QFETCH(QByteArray, lead);
    QFETCH(QByteArray, body);
    QFETCH(QList<QByteArray>, received);
    // The reader takes the device over, so it is made on the heap and moved in. The data is set
    // before the buffer is opened, because QBuffer does not take new data while it is open.
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(lead + Header + body);
    QVERIFY(buffer->open(QIODevice::ReadOnly));
    CCaptureFile capture;
    QString error;
    QVERIFY2(capture.open(std::move(buffer), 0, &error), qPrintable(error));
    QCOMPARE(capture.kind(), CCaptureFile::Kind::Capture);
    QCOMPARE(chunksOf(capture), received);
    // These are ordinary captures, not damaged ones: a warning would tell the user of a loss that
    // did not happen.
    QVERIFY(capture.warning().isEmpty());
}

void TestCapture::refusesBadCaptures_data()
{
    QTest::addColumn<QByteArray>("contents"); // "-" for no file at all
    QTest::addColumn<QString>("reason");

    QTest::newRow("no file") << QByteArray("-") << "there is no such file";
    QTest::newRow("empty") << QByteArray() << "the file is empty";
    // Without a line end, broken JSON on the last line counts as cut short. The row "header not
    // JSON" has its line end, so there the same kind of damage is called a mistake in the text.
    QTest::newRow("truncated header") << QByteArray("{\"kestrixCapture\":1,\"prog") << "line 1 is cut short";
    QTest::newRow("unknown version") << QByteArray("{\"kestrixCapture\":2}\n{\"us\":5,\"rx\":\"ca01\"}\n")
                                     << "line 1: capture version 2 is not one this program reads";
    QTest::newRow("version not a number")
        << QByteArray("{\"kestrixCapture\":\"one\"}\n") << "line 1: \"kestrixCapture\" is not a version number";
    QTest::newRow("header not JSON") << QByteArray("{\"kestrixCapture\":1,}\n") << "line 1: not a JSON object";
    // Times are compared across both directions: the later line is a sent chunk, which is not
    // played, and still it may not go back behind the received one.
    QTest::newRow("times going backwards") << Header + "{\"us\":9,\"rx\":\"ca\"}\n{\"us\":5,\"tx\":\"01\"}\n"
                                           << "line 3: the time goes backwards (5 us after 9 us)";
    QTest::newRow("hex that is not hex") << Header + "{\"us\":5,\"rx\":\"ca0g\"}\n"
                                         << "line 2: \"rx\" is not hex";
    QTest::newRow("an odd number of digits") << Header + "{\"us\":5,\"rx\":\"ca0\"}\n"
                                             << "line 2: \"rx\" is not hex: an odd number of hex digits";
    QTest::newRow("no bytes") << Header + "{\"us\":5,\"tx\":\"\"}\n"
                              << "line 2: \"tx\" is not hex: no bytes";
    QTest::newRow("hex not a string") << Header + "{\"us\":5,\"rx\":202}\n"
                                      << "line 2: \"rx\" is not hex";
    QTest::newRow("no time") << Header + "{\"rx\":\"ca\"}\n"
                             << "line 2: \"us\" is not a whole number";
    QTest::newRow("negative time") << Header + "{\"us\":-1,\"rx\":\"ca\"}\n"
                                   << "line 2: \"us\" is not a whole number";
    // This is 2 to the power of 53, a whole number that a double holds exactly, so the refusal is
    // for its size and not for a fraction.
    QTest::newRow("later than a replay can schedule") << Header + "{\"us\":9007199254740992,\"rx\":\"ca\"}\n"
                                                      << "line 2: \"us\" is 9007199254740992, later than a replay can "
                                                         "schedule";
    QTest::newRow("a fraction of a microsecond") << Header + "{\"us\":1.5,\"rx\":\"ca\"}\n"
                                                 << "line 2: \"us\" is not a whole number";
    QTest::newRow("both ways at once") << Header + "{\"us\":5,\"rx\":\"ca\",\"tx\":\"01\"}\n"
                                       << "line 2: a chunk has one of \"rx\" and \"tx\"";
    QTest::newRow("a line of something else") << Header + "hello\n"
                                              << "line 2: not a JSON object";
    // The second header is a valid JSON object, and is told from a broken chunk so that the
    // message can say what happened to the file.
    QTest::newRow("two captures end to end")
        << Header + "{\"us\":5,\"rx\":\"ca\"}\n" + Header << "line 3 is another capture's header";
    // A chunk and a time are there, but there would be nothing to play: only received bytes are.
    QTest::newRow("nothing received") << Header + "{\"us\":5,\"tx\":\"ca\"}\n"
                                      << "the capture holds no received bytes";
    QTest::newRow("line records only") << Header + "{\"us\":5,\"lines\":[\"cts\"]}\n"
                                       << "the capture holds no received bytes";
    QTest::newRow("a framing that is none")
        << QByteArray("{\"kestrixCapture\":1,\"line\":\"9X1\"}\n") << "line 1: \"line\" is not a line's framing";
    QTest::newRow("a flow control that is none")
        << QByteArray("{\"kestrixCapture\":1,\"flow\":\"rtscts\"}\n") << "line 1: \"flow\" is none, hard or soft";
    QTest::newRow("a control line that is none") << Header + "{\"us\":5,\"lines\":[\"cts\",\"xyz\"]}\n"
                                                 << "line 2: \"lines\" is a list of control lines' names";
    QTest::newRow("control lines not a list") << Header + "{\"us\":5,\"lines\":\"cts\"}\n"
                                              << "line 2: \"lines\" is a list of control lines' names";
}

// Opens each bad file with a baud rate that would do for a raw file. A broken capture must still
// be refused, not played as raw bytes.
void TestCapture::refusesBadCaptures()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = contents == "-" ? dir.filePath(QStringLiteral("absent.jsonl"))
                                         : writeFile(dir, QStringLiteral("bad.jsonl"), contents);
    CCaptureFile capture;
    QString error;
    QVERIFY(!capture.open(path, 115200, &error));
    // Only the start is compared, since a message may go on with details, such as what the JSON
    // parser found.
    QVERIFY2(error.startsWith(reason), qPrintable(error));
}

void TestCapture::playsWhatCameBeforeACutLastLine()
{
    // A full disk or a killed recorder: the chunks before the cut one play,
    // and the warning names it. A cut header leaves nothing to play.
    QTemporaryDir dir;
    CCaptureFile capture;
    QString error;
    const QString cut =
        writeFile(dir, QStringLiteral("cut.jsonl"),
                  Header + "{\"us\":5,\"rx\":\"ca01\"}\n{\"us\":7,\"rx\":\"02\"}\n{\"us\":9,\"rx\":\"ca");
    QVERIFY2(capture.open(cut, 0, &error), qPrintable(error));
    QCOMPARE(chunksOf(capture), QList<QByteArray>({QByteArray::fromHex("ca01"), QByteArray::fromHex("02")}));
    QCOMPARE(capture.lengthUs(), 7);
    QVERIFY2(capture.warning().startsWith("line 4 is cut short"), qPrintable(capture.warning()));

    const QString header = writeFile(dir, QStringLiteral("header.jsonl"), QByteArray("{\"kestrixCapture\":1,\"prog"));
    // The same reader is opened a second time, after a capture that did open, and has to report
    // the new file's fault.
    QVERIFY(!capture.open(header, 0, &error));
    QVERIFY2(error.startsWith("line 1 is cut short"), qPrintable(error));
}

void TestCapture::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    // A named pipe is the monitor's test: one with no one writing would hold
    // an open that looked first.
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "it is not a regular file but a pipe or a device";
    QTest::newRow("/proc/self/status") << "/proc/self/status"
                                       << "its size is not known before it is read";
}

void TestCapture::refusesWhatIsNotARegularFile()
{
    // Played, each would be read again from where a chunk starts: refused
    // before anything plays.
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // Checked for each row, so a system without one of the two files still tests the other.
    if (!QFileInfo::exists(path))
        QSKIP("this system has no such file");
    CCaptureFile capture;
    QString error;
    QVERIFY(!capture.open(path, 115200, &error));
    QVERIFY2(error.startsWith(reason), qPrintable(error));
}

void TestCapture::pacesRawFilesAtTheBaudRate_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("pieceBytes");

    // A piece is about a millisecond of the line, 10 bits a byte.
    QTest::newRow("115200 baud") << 115200 << 11520 << 11;
    QTest::newRow("9600 baud: a byte a piece") << 9600 << 100 << 1;
    QTest::newRow("4 Mbaud") << 4000000 << 1000000 << 400;
    QTest::newRow("shorter than a piece") << 115200 << 3 << 11;
}

// Opens bytes that are no capture and checks how they are divided and timed. For 11520 bytes at
// 115200 baud in pieces of 11, there are 1048 pieces and the last one is due at 999739
// microseconds.
void TestCapture::pacesRawFilesAtTheBaudRate()
{
    QFETCH(int, baudRate);
    QFETCH(int, size);
    QFETCH(int, pieceBytes);
    // The pattern steps by 7 and repeats only after 256 bytes, so pieces that were swapped, lost
    // or read twice would show in the comparison.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7); // starts with 00: not a capture's header
    QTemporaryDir dir;
    CCaptureFile raw;
    QString error;
    QVERIFY2(raw.open(writeFile(dir, QStringLiteral("dump.bin"), bytes), baudRate, &error), qPrintable(error));
    QCOMPARE(raw.kind(), CCaptureFile::Kind::Raw);
    // Rounded up, as the last piece may be short: 3 bytes in pieces of 11 are (3 + 10) / 11 = 1
    // piece.
    QCOMPARE(raw.chunkCount(), (size + pieceBytes - 1) / pieceBytes);
    QCOMPARE(raw.receivedBytes(), size);
    QCOMPARE(chunksOf(raw).join(), bytes);
    // The last piece is due when the bytes before it have taken their time
    // on the line.
    const qint64 before = static_cast<qint64>(raw.chunkCount() - 1) * pieceBytes;
    // Ten bits a byte, in microseconds, rounded down. The product needs 64 bits: at 4 Mbaud it is
    // 999600 * 10 * 1000000, which gives 2499000 microseconds. A file of one piece has the length
    // 0.
    QCOMPARE(raw.lengthUs(), before * 10 * 1000000 / baudRate);
    // A time that is exactly a piece's own gives that piece, not the one after it.
    QCOMPARE(raw.chunkAt(raw.lengthUs()), raw.chunkCount() - 1);
}

void TestCapture::writerSaysWhyItCannotWrite_data()
{
    QTest::addColumn<QString>("path"); // in the test's folder
    QTest::addColumn<QString>("reason"); // empty: it can

    QTest::newRow("a new file") << "new.jsonl"
                                << "";
    QTest::newRow("a folder") << "."
                              << "it is a folder";
    QTest::newRow("in no folder") << "missing/run.jsonl"
                                  << "there is no folder";
}

// Asks canOpen() alone, without a host or a recording: it must say yes just where the row has no
// reason, and otherwise name the capture first and then why.
void TestCapture::writerSaysWhyItCannotWrite()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString error;
    QCOMPARE(CCaptureRecorder::canOpen(dir.filePath(path), &error), reason.isEmpty());
    QVERIFY2(error.contains(reason) && (reason.isEmpty() || error.startsWith("cannot write the capture")),
             qPrintable(error));
}

void TestCapture::writerEndsOnAFailedWrite()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX only");
#else
    // A full disk: the first chunks' write fails, with the system's reason.
    QString error;
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        CCaptureWriter full;
        QSignalSpy fullFailed(&full, &CCaptureWriter::failed);
        // Opening succeeds even on a full device. The failure shows only when the chunks are
        // written, and is told through the signal.
        QVERIFY2(full.open(QStringLiteral("/dev/full"), CaptureFormat::SHeader(), &error), qPrintable(error));
        full.add(Direction::Received, QByteArray(4096, 'x'));
        // Waits with the event loop running, since the failure may come after add() has returned.
        QTRY_COMPARE(fullFailed.size(), 1);
        QCOMPARE(fullFailed.first().first().toString(),
                 QStringLiteral("cannot write the capture /dev/full: No space left on device"));
        // Counts what reached the file, not what was added: 4096 bytes were taken and none
        // arrived.
        QCOMPARE(full.receivedInFile(), 0);
    }

    // A disk that fills part way through a chunk's line (a limit on the
    // size of this process's files fails a write as a full disk does): the
    // file keeps its whole lines, and says what they hold.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.jsonl"));
    CCaptureWriter writer;
    QSignalSpy failed(&writer, &CCaptureWriter::failed);
    rlimit before {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it leaves
    // the write to fail with "File too large", an error the writer can report.
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft one
    // again without special rights.
    limited.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Kept for a check further down, once the limit and the signal are back: a failing QVERIFY2
    // returns from the function at once, and the tests after this one would run under the limit.
    const bool opened = writer.open(path, CaptureFormat::SHeader(), &error);
    if (opened) {
        writer.add(Direction::Received, QByteArray(100, 'a'));
        writer.add(Direction::Sent, QByteArray(10, 'b'));
        // Bytes are written as two hex digits each. The first two chunks take 200 and 20 digits
        // and fit within 4096 bytes, while this one takes 8192 and is stopped inside its line.
        writer.add(Direction::Received, QByteArray(4096, 'c'));
        QTRY_COMPARE(failed.size(), 1);
        // Taken and dropped from then on, without waiting for room.
        for (int i = 0; i < 100; ++i)
            writer.add(Direction::Received, QByteArray(1 << 20, 'x'));
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);
    QVERIFY2(opened, qPrintable(error));
    const QString reason = QStringLiteral("cannot write the capture %1: File too large").arg(path);
    QCOMPARE(failed.first().first().toString(), reason);
    // The failure is kept: finish() reports the same reason the signal gave, so a caller that
    // missed the signal still learns of it.
    QVERIFY(!writer.finish(&error));
    QCOMPARE(error, reason);
    // The 4096 bytes of the line that was stopped are not counted, and neither are the chunks
    // dropped afterwards.
    QCOMPARE(writer.receivedInFile(), 100);
    QCOMPARE(writer.sentInFile(), 10);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The end of a whole chunk's line: the part of the third line that did fit is gone from the
    // file.
    QVERIFY(file.readAll().endsWith("\"}\n"));
    CCaptureFile capture;
    QVERIFY2(capture.open(path, 0, &error), qPrintable(error));
    QCOMPARE(capture.receivedBytes(), 100);
    // For the same reason the reader finds no cut last line to warn of, unlike in a file whose
    // recorder was killed.
    QVERIFY(capture.warning().isEmpty());
#endif
}

void TestCapture::writerLosesNothingWhileWaitingForRoom()
{
    // A queue of 4 KiB: the host's thread waits for the writer over and
    // over, and a chunk larger than the whole queue still goes in.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.jsonl"));
    CCaptureWriter writer(4096);
    QString error;
    QVERIFY2(writer.open(path, CaptureFormat::SHeader(), &error), qPrintable(error));
    QByteArray all;
    for (int i = 0; i < 2000; ++i) {
        // Sizes run from 1 to 2000 bytes, as i stays below 3000. With the large chunk at the end
        // that makes 2011000 bytes, about 490 times what the queue holds, so it has to empty again
        // and again.
        const QByteArray chunk(1 + i % 3000, static_cast<char>(i));
        writer.add(Direction::Received, chunk);
        all += chunk;
    }
    writer.add(Direction::Received, QByteArray(10000, 'z'));
    all += QByteArray(10000, 'z');
    QVERIFY2(writer.finish(&error), qPrintable(error));
    CCaptureFile capture;
    QVERIFY2(capture.open(path, 0, &error), qPrintable(error));
    // The 2000 chunks of the loop and the large one: waiting for room neither splits a chunk nor
    // joins two of them.
    QCOMPARE(capture.chunkCount(), 2001);
    QCOMPARE(chunksOf(capture).join(), all);
}

#ifdef KESTRIX_LIBRARY_FILE
void TestCapture::recordsWhatWentEachWay()
{
    // A host on the simulated device, recorded while it sends: the capture
    // holds every byte read and every byte reported written, in order.
    CKestrixHost host;
    QString error;
    QVERIFY2(host.load(QStringLiteral(KESTRIX_LIBRARY_FILE), &error), qPrintable(error));
    CSimulatedDevice::Settings settings;
    settings.framesPerSecond = 500;
    CSimulatedDevice device(settings);
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    // Declared after the host it records, so it is destroyed before it.
    CCaptureRecorder recorder(host);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.jsonl"));
    // Started before the host opens the port, and the device starts sending last, so no byte can
    // pass unrecorded.
    QVERIFY2(recorder.start(path, device.portName(), 115200, &error), qPrintable(error));
    QVERIFY(host.open(device.portName(), 115200));
    device.start();

    QByteArray sent;
    for (int i = 0; i < 20; ++i) {
        SSendCommand command;
        command.kind = SSendCommand::Kind::Bytes;
        // Each command has its own length and letter, from one "a" to twenty "t", 210 bytes in
        // all. A command lost, repeated or out of order changes the joined bytes.
        command.bytes = QByteArray(1 + i, static_cast<char>('a' + i));
        QVERIFY(host.send(command));
        sent += command.bytes;
        // Lets the event loop run between commands, so that sending is mixed with the frames
        // coming in.
        QTest::qWait(5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(host.counts().bytesOut, sent.size(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(host.counts().framesIn > 100, 10000);
    // The order matters: the stream is paused, then has to be idle, and only then are the counts
    // compared. While the device still sends, its count moves on and the two might never be seen
    // equal.
    device.setStreamPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(device.streamIdle(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(host.counts().bytesIn, device.counts().bytesSent, 10000);
    host.close();
    host.drain();
    // The recorder stops last, after the host is closed and drained, so what these two steps still
    // bring out can go into the capture.
    QVERIFY2(recorder.stop(&error), qPrintable(error));

    CCaptureFile capture;
    QVERIFY2(capture.open(path, 0, &error), qPrintable(error));
    QCOMPARE(capture.header().port, device.portName());
    QCOMPARE(capture.header().baudRate, 115200);
    QVERIFY(capture.header().program.endsWith(QStringLiteral(KESTRIX_VERSION)));
    QCOMPARE(capture.receivedBytes(), host.counts().bytesIn);
    // The same number at three places: sent by the device, read by the host and held in the file.
    QCOMPARE(capture.receivedBytes(), device.counts().bytesSent);
    QCOMPARE(capture.sentBytes(), sent.size());

    // The sent bytes in the order they went, one chunk per write the tool
    // reported.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Taken from the file's lines, because the reader gives back received chunks only and has just
    // a count for the sent ones.
    QByteArray tx;
    for (const QByteArray &line : file.readAll().split('\n')) {
        CaptureFormat::SChunk chunk;
        QString why;
        // The search passes over the header, the received chunks and the empty piece after the
        // last line end. A sent line that did not parse would be missing from tx, and the
        // comparison below would fail.
        if (line.contains("\"tx\"") && CaptureFormat::parseChunk(line, &chunk, &why))
            tx += chunk.bytes;
    }
    QCOMPARE(tx, sent);
}
#endif

// Runs the tests under a QCoreApplication: the waits have an event loop, and no display is needed.
// The moc output is included after it because the class with Q_OBJECT is declared in this source
// file, not in a header.
QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
