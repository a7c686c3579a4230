// SPDX-License-Identifier: MIT
// kestrix-monitor end to end: the real executable, run on the simulated
// device or on a pseudo-terminal of the test's own, its output parsed.
#include "asan.h"
#include "cptydevice.h"
#include "csimulateddevice.h"
#include "devicewire.h"
#include "flooder.h"
#include "monitorrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Deadline = MonitorRun::Deadline; // ms, for anything the monitor does

// A frame without a "words" array yields an empty vector, which equals no list of eight words, so
// such an event is never counted as a match.
QVector<int> wordsOf(const QJsonObject &frame)
{
    QVector<int> words;
    for (const QJsonValue &word : frame.value(QStringLiteral("words")).toArray())
        words.append(word.toInt());
    return words;
}

int countFrames(const QVector<QJsonObject> &frames, int data0, const QVector<int> &words)
{
    // The words must agree in number as well as value: a caller that expects unsent words to be
    // zero has to spell the zeros out, as in {7, 0, 0, 0, 0, 0, 0, 0}.
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](const QJsonObject &frame) {
        return frame.value(QStringLiteral("data0")).toInt() == data0 && wordsOf(frame) == words;
    }));
}

// The frames (data byte and words) or packets (code and payload) of a run,
// in the order they came, each as one line of JSON.
QStringList received(const QVector<QJsonObject> &events, const QString &kind)
{
    // The timestamp is left out on purpose of the comparison: two runs that saw the same data at
    // different times give equal lists, which is what the replay tests rely on.
    QStringList items;
    for (const QJsonObject &event : events) {
        if (event.value("event").toString() != kind)
            continue;
        // Anything other than "frame" is read as a packet, so the kind passed in has to be one of
        // the two.
        const QJsonArray item = kind == "frame" ? QJsonArray {event.value("data0"), event.value("words")}
                                                : QJsonArray {event.value("code"), event.value("payload")};
        items.append(QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact)));
    }
    return items;
}

// Seconds from the first frame shown to the last, as the host saw them.
double frameSpanSeconds(const QVector<QJsonObject> &events)
{
    // Works on the order of the events, not on sorted times. For a first frame at 10.000 s and a
    // last at 12.500 s, msecsTo gives 2500 and the result is 2.5; dividing by 1000.0 keeps the
    // fraction. Fewer than two frames have no span and give 0.
    QVector<QDateTime> times;
    for (const QJsonObject &event : events) {
        if (event.value("event").toString() == "frame")
            times.append(QDateTime::fromString(event.value("time").toString(), Qt::ISODateWithMs));
    }
    return times.size() < 2 ? 0 : times.first().msecsTo(times.last()) / 1000.0;
}

// A file that cannot be opened gives a warning and an empty list, not a failure at once; the
// caller's checks on the number of frames then fail.
QVector<QJsonObject> eventsOfFile(const QString &path)
{
    QVector<QJsonObject> events;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qWarning("cannot read %s", qPrintable(path));
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The newline that ends the last line leaves an empty piece after the split, which would
        // otherwise become an empty event at the end, just where the summary is expected.
        if (!line.isEmpty())
            events.append(QJsonDocument::fromJson(line).object());
    }
    return events;
}

// The macro is joined to the file name as adjacent string literals, so the build has to define it
// as a quoted string. The capture and the run below belong together: recording one anew without
// the other breaks the replay tests.
const QString KeptCapture = QStringLiteral(KESTRIX_TEST_DATA "/simulated.capture.jsonl");
// The --json output of the run that recorded it.
const QString KeptRun = QStringLiteral(KESTRIX_TEST_DATA "/simulated.run.jsonl");

// A folder with about a megabyte of room: a tmpfs of its own where the test
// may mount one (as root), else a limit on the size of every file the
// monitor writes (RLIMIT_FSIZE, with SIGXFSZ ignored), which fails a write
// the same way: a part of it taken, then an error with a reason.
class CSmallDisk
{
public:
    static constexpr int Bytes = 1024 * 1024;

    CSmallDisk()
    {
        m_mounted =
            QProcess::execute(QStringLiteral("mount"),
                              {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(Bytes), "tmpfs", m_dir.path()})
            == 0;
        if (!m_mounted)
            std::signal(SIGXFSZ, SIG_IGN); // the monitor inherits it
    }
    ~CSmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_dir.path()});
    }
    bool usable() const { return m_mounted || !QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QStringList launcher() const
    {
        return m_mounted ? QStringList() : QStringList {"prlimit", QStringLiteral("--fsize=%1").arg(Bytes), "--"};
    }
    QString reason() const { return QString::fromLocal8Bit(std::strerror(m_mounted ? ENOSPC : EFBIG)); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// Looks at the code alone, not the payload. The replies the tests look for carry the code that was
// sent with its top bit set: 0x0110 is answered by 0x8110.
int countPackets(const QVector<QJsonObject> &packets, int code)
{
    return static_cast<int>(std::count_if(packets.begin(), packets.end(), [code](const QJsonObject &packet) {
        return packet.value(QStringLiteral("code")).toInt() == code;
    }));
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT

private slots:
    void nothingLostOnTheSimulatedDevice();
    void keepsUpWithAFloodingDeviceQuietly();
    void slowReaderLosesNothing();
    void packetFloodKeepsMemoryFlat();
    void textViewWithHexAndLog();
    void sendsTextAndFiles();
    void namesWhatWasNotSent();
    void logIsWrittenOnceTheRunHasStarted_data();
    void logIsWrittenOnceTheRunHasStarted();
    void textViewAndCsvFile();
    void repeatsAndTypedLines();
    void endsCleanlyOnASignal_data();
    void endsCleanlyOnASignal();
    void captureAgreesWithTheSummaryWhenEndedAtOnce();
    void deviceGoingAway_data();
    void deviceGoingAway();
    void waitsForAPortThatIsNotThereYet();
    void followsALinkPointedAtAnotherDevice();
    void takesRelativePortNames_data();
    void takesRelativePortNames();
    void whatCouldNotBeSentFailsTheRun();
    void filesNamedTwiceAreRefused_data();
    void filesNamedTwiceAreRefused();
    void linksAreNotEmptied_data();
    void linksAreNotEmptied();
    void versionAndList();
    void exitsOnErrors_data();
    void exitsOnErrors();
    void endsOnAFailedWrite_data();
    void endsOnAFailedWrite();
    void endsWhenTheReaderGoesAway();
    void aFullDiskIsNamedAndCounted_data();
    void aFullDiskIsNamedAndCounted();
    void saysWhyThePortDidNotOpen_data();
    void saysWhyThePortDidNotOpen();
    void replaysTheKeptCaptureAsItWasRecorded();
    void recordsARunAndReplaysIt();
    void replaysInALoopAndFromATime();
    void replaysARawFileAtTheBaudRate();
    void refusesBadCaptures_data();
    void refusesBadCaptures();
    void replaysACaptureWhoseLastLineIsCut();
};

// Sets three views of one run against each other: the events shown, the totals in the summary, and
// what the simulated device says it sent and received. A loss at any stage makes two of them
// differ.
void TestMonitor::nothingLostOnTheSimulatedDevice()
{
    // Three sends, one of each form. The hex bytes are themselves a packet, with code 0x0010, so
    // the device should count one frame and two packets, and its replies carry data byte 6 and
    // codes 0x8110 and 0x8010.
    MonitorRun monitor({"--json", "--duration", "2", "--sim-rate", "200", "--send-frame", "5,1,2,3,4,5,6,7,8",
                        "--send-packet", "0110:AA55", "--send-hex", "CA 01 00 10 00 00 00 4A"});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);

    const QVector<QJsonObject> events = monitor.events();
    const QJsonObject summary = summaryOf(events);
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    for (const QJsonObject &event : events) {
        // The summary is the one event not held to having a valid timestamp.
        if (event != summary)
            QVERIFY(QDateTime::fromString(event.value("time").toString(), Qt::ISODateWithMs).isValid());
    }

    // Every good frame and packet the device sent is shown once; the frames
    // with a bad checksum are not.
    const QVector<QJsonObject> frames = monitor.events("frame");
    const QVector<QJsonObject> packets = monitor.events("packet");
    QCOMPARE(frames.size(), intAt(summary, "device.framesSent"));
    QCOMPARE(packets.size(), intAt(summary, "device.packetsSent"));
    // These three keep the test from passing on an easy run: without bad frames, split frames and
    // noise on the line, equal counts would say little about the parser.
    QVERIFY(intAt(summary, "device.badFramesSent") > 0);
    QVERIFY(intAt(summary, "device.splitFramesSent") > 0);
    QVERIFY(intAt(summary, "device.noiseBytesSent") > 0);
    QCOMPARE(intAt(summary, "framesIn"), frames.size());
    QCOMPARE(intAt(summary, "framesCountedByTool"), frames.size());
    QCOMPARE(intAt(summary, "sendsCountedByTool"), 3);
    // Bytes are compared as well as frames, so that damage outside the good frames and packets is
    // noticed too.
    QCOMPARE(intAt(summary, "bytesIn"), intAt(summary, "device.bytesSent"));
    for (const char *lost : {"lost.frames", "lost.packets", "lost.bytes", "lost.bytesToDevice"})
        QCOMPARE(intAt(summary, lost), 0);

    // The replies: the frame with its data byte plus one, both packets acknowledged.
    QCOMPARE(countFrames(frames, 6, {1, 2, 3, 4, 5, 6, 7, 8}), 1);
    QCOMPARE(countPackets(packets, 0x8110), 1);
    QCOMPARE(countPackets(packets, 0x8010), 1);
    QCOMPARE(intAt(summary, "device.framesReceived"), 1);
    QCOMPARE(intAt(summary, "device.packetsReceived"), 2);
    // One "sent" event for each of the three options, the raw hex included.
    QCOMPARE(monitor.events("sent").size(), 3);
}

void TestMonitor::keepsUpWithAFloodingDeviceQuietly()
{
    // The simulated device as fast as the line takes, a view that shows no
    // frames: the summary counts every frame and packet, and nothing is lost.
    MonitorRun monitor({"--json", "--quiet", "--duration", "2", "--sim-rate", "0"});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    QStringList shown;
    for (const QJsonObject &event : monitor.events())
        shown.append(event.value("event").toString());
    // The exact list, in order, so a stray frame, packet or warning fails the test. The extra
    // parentheses keep the commas inside the braces from being taken as separate macro arguments.
    QCOMPARE(shown, (QStringList {"info", "opened", "summary"}));

    const QJsonObject summary = summaryOf(monitor.events());
    // Without this, a run in which nothing arrived would satisfy the equalities below with zero on
    // both sides.
    QVERIFY(intAt(summary, "framesIn") > 0);
    QCOMPARE(intAt(summary, "framesIn"), intAt(summary, "device.framesSent"));
    QCOMPARE(intAt(summary, "packetsIn"), intAt(summary, "device.packetsSent"));
    QCOMPARE(intAt(summary, "framesCountedByTool"), intAt(summary, "framesIn"));
    for (const char *lost : {"lost.frames", "lost.packets", "lost.bytes"})
        QCOMPARE(intAt(summary, lost), 0);
}

void TestMonitor::slowReaderLosesNothing()
{
    // Every event shown, read by a reader far slower than the device: the
    // line is held back rather than anything lost, the packet parser never
    // drops a packet for the pauses that makes, and what the reader had not
    // got by the end is counted as not shown.
    QProcess shell;
    // The path after the script becomes $0. The loop reads line by line, which makes it the slow
    // reader, and prints just the last line it got. A pipeline's own status is that of its last
    // command, so PIPESTATUS[0], which bash has and a plain sh may not, is needed to pass on the
    // monitor's exit code.
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$0\" --json --sim-rate 0 --duration 2 | "
                                "{ while IFS= read -r line; do last=$line; done; printf '%s\\n' \"$last\"; }; "
                                "exit ${PIPESTATUS[0]}"),
                 QStringLiteral(KESTRIX_MONITOR)});
    QVERIFY(shell.waitForFinished(Deadline));
    QCOMPARE(shell.exitCode(), 0);
    // The whole output is parsed as one object, which works because the loop printed a single
    // line. Were the summary not the last line, the next check would fail.
    const QJsonObject summary = QJsonDocument::fromJson(shell.readAllStandardOutput()).object();
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    for (const char *lost : {"lost.frames", "lost.packets", "lost.bytes"})
        QCOMPARE(intAt(summary, lost), 0);
    QCOMPARE(intAt(summary, "framesIn"), intAt(summary, "device.framesSent"));
    QCOMPARE(intAt(summary, "packetsIn"), intAt(summary, "device.packetsSent"));
    // How much goes unshown depends on the machine's speed, so there is just an upper bound: no
    // more frames can be left out than came in.
    QVERIFY(intAt(summary, "notShown.frames") <= intAt(summary, "framesIn"));
}

void TestMonitor::packetFloodKeepsMemoryFlat()
{
    // Packets only, as fast as the line takes: nothing for the frame scanner
    // to hold the line back with, so the parser's own bound must. The
    // monitor's memory stays far below the bytes that went through it.
    CPtyDevice device;
    QVERIFY(device.isValid());
    Flooder flood(device, Flooder::packetBurst(), Flooder::packetSize());
    MonitorRun monitor({"--json", "--quiet", "--duration", "4", "--port", device.portName()});
    // Reads the resident size from /proc, in kB, and turns it into MiB: 204800 kB gives 200. A
    // process already gone, or a status without that line, gives 0, which leaves the maximum as it
    // was. The early return is written as qint64(0) because the lambda's return statements must
    // agree in type.
    const auto residentMiB = [&monitor] {
        QFile status(QStringLiteral("/proc/%1/status").arg(monitor.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(0);
        const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
        return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong() / 1024;
    };
    qint64 most = 0;
    QElapsedTimer run;
    run.start();
    // Sampling stops when the monitor ends or the deadline passes, so a hung monitor cannot keep
    // the loop going. qWait runs the event loop, where a plain sleep would stall whatever in this
    // process depends on it.
    while (monitor.isRunning() && run.elapsed() < Deadline) {
        most = qMax(most, residentMiB());
        QTest::qWait(100); // a look at its memory ten times a second
    }
    // The monitor is waited for before the flood stops, so the line stays busy up to the end of
    // the run.
    QVERIFY(monitor.finish());
    flood.stop();
    const QJsonObject summary = summaryOf(monitor.events());
    // Shows that packets really went through; a low memory figure from an idle run would mean
    // nothing.
    QVERIFY(intAt(summary, "packetsIn") > 0);
#ifndef KESTRIX_ASAN
    // Not checked under AddressSanitizer, whose shadow memory and held-back freed blocks add to
    // the resident size. The failure text gives the bytes received too, to set the memory against
    // the traffic.
    QVERIFY2(most < 300, qPrintable(QStringLiteral("resident %1 MiB, after %2 MB in")
                                        .arg(most)
                                        .arg(summary.value("bytesIn").toDouble() / 1e6)));
#else
    Q_UNUSED(most);
#endif
}

void TestMonitor::textViewWithHexAndLog()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("monitor.log"));
    MonitorRun monitor({"--hex", "--log", log, "--duration", "1", "--sim-rate", "100", "--send-frame", "1"});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);

    // Not a terminal: plain lines, no status line, and the log holds the same.
    const QStringList lines = monitor.lines();
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    // The log must match standard output byte for byte, including the newline after the last line,
    // which lines() does not carry and is added here.
    QCOMPARE(QString::fromUtf8(logFile.readAll()), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // A carriage return or an escape character would mean that a status line or colours had been
    // written to something that is not a terminal.
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\x1b')), qPrintable(line));

    // Every event has its timestamp, raw bytes included.
    const int summary = lines.indexOf(QRegularExpression(QStringLiteral("summary: .*")));
    // indexOf with a regular expression wants the whole line to match, hence the trailing ".*".
    // The result must be above 0: -1 means there is no summary, and 0 that no event came before
    // it.
    QVERIFY(summary > 0);
    // Matches the time as hh:mm:ss.zzz and captures the label after it, so "12:00:01.250 frame
    // ..." gives "frame".
    static const QRegularExpression event(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (\\S+) "));
    QSet<QString> labels;
    // Stops before the summary, whose lines are not events and need not have a time.
    for (const QString &line : lines.mid(0, summary)) {
        const QRegularExpressionMatch match = event.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        labels.insert(match.captured(1));
    }
    // Each label has to turn up at least once. "rx" and "tx" are the raw bytes that --hex adds;
    // "sent" comes from the --send-frame on the command line.
    for (const char *label : {"info", "opened", "frame", "packet", "rx", "tx", "sent"})
        QVERIFY2(labels.contains(QLatin1String(label)), label);
    QVERIFY(lines.filter(QStringLiteral("lost: 0 frames, 0 packets, 0 bytes on the way in")).size() == 1);
}

namespace {

// A file of count bytes that hold no sync byte, so that the simulated device
// reads none of them as the start of a frame or packet.
QString fileOfBytes(const QTemporaryDir &dir, int count)
{
    // The count is part of the name, so files of different sizes can share a folder. The file is
    // flushed and closed when the QFile goes out of scope at the return, before a monitor is
    // started on it.
    const QString path = dir.filePath(QStringLiteral("send-%1.bin").arg(count));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray bytes;
    // The values run from 0x00 to 0xC8 and start over: i = 200 gives 0xC8 and i = 201 gives 0x00.
    // Nothing from 0xC9 up is written, and so no 0xCA, the byte that the packets sent in these
    // tests begin with.
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(i % 0xC9));
    file.write(bytes);
    return path;
}

} // namespace

// The text reaches the monitor with its backslashes, since the C++ literal doubles them, and the
// monitor turns them into the control characters. The high baud rate is there for the file: at ten
// bits a byte, 3000 bytes take 7.5 ms, far less than the run.
void TestMonitor::sendsTextAndFiles()
{
    QTemporaryDir dir;
    const QString file = fileOfBytes(dir, 3000);
    MonitorRun monitor(
        {"--json", "--duration", "2", "--baud", "4000000", "--send-text", "AT\\r\\n", "--send-file", file});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QVector<QJsonObject> sent = monitor.events("sent");
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).value("kind").toString(), QStringLiteral("text"));
    // The event repeats the text as it was typed, still escaped, not the bytes that went out.
    QCOMPARE(sent.at(0).value("text").toString(), QStringLiteral("AT\\r\\n"));
    QCOMPARE(sent.at(1).value("kind").toString(), QStringLiteral("file"));
    QCOMPARE(sent.at(1).value("path").toString(), file);
    QCOMPARE(intAt(sent.at(1), "count"), 3000);
    const QJsonObject summary = summaryOf(monitor.events());
    // Four bytes of text, A, T, carriage return and line feed, and 3000 of the file. Had the
    // escapes been sent as written, the text would count six and the total 3006.
    QCOMPARE(intAt(summary, "bytesOut"), 3004);
    QCOMPARE(intAt(summary, "device.bytesReceived"), 3004);
    QCOMPARE(intAt(summary, "filesSent"), 1);
    QCOMPARE(intAt(summary, "bytesNotSent"), 0);
}

void TestMonitor::namesWhatWasNotSent()
{
    // A file goes out no faster than the baud rate carries it: at 9600 baud
    // 100,000 bytes take some 100 s, and the run ends after one. What was not
    // sent is named, in a warning and in the summary, and the run fails.
    QTemporaryDir dir;
    const QString file = fileOfBytes(dir, 100000);
    MonitorRun monitor({"--json", "--duration", "1", "--baud", "9600", "--send-file", file});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 1);
    const QJsonObject summary = summaryOf(monitor.events());
    const int notSent = intAt(summary, "bytesNotSent");
    // At ten bits a byte, 9600 baud carries 960 bytes a second, so about 99,000 should be left
    // after one second. The bound of 90,000 leaves room for a slow start or end.
    QVERIFY2(notSent > 90000, qPrintable(QString::number(notSent)));
    // Each byte of the file is either sent or named as not sent. The next check does the same at
    // the other end: what the monitor counts as sent is what the device received.
    QCOMPARE(intAt(summary, "bytesOut") + notSent, 100000);
    QCOMPARE(intAt(summary, "device.bytesReceived"), intAt(summary, "bytesOut"));
    const QVector<QJsonObject> warnings = monitor.events("warning");
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().value("message").toString().contains(QStringLiteral("not sent: %1 bytes").arg(notSent)),
             qPrintable(warnings.first().value("message").toString()));
    // A file that went out in part gets no "sent" event; that event stands for the whole file.
    QVERIFY(monitor.events("sent").isEmpty());
    // The number on standard error has to be the one in the summary, so it is built from it, not
    // written as a constant.
    QCOMPARE(monitor.errors(),
             QStringLiteral("kestrix-monitor: not sent: %1 bytes of files, the run ended first\n").arg(notSent));
}

// The four combinations. Just one of them, replaced with a run that starts, may lose the old
// contents.
void TestMonitor::logIsWrittenOnceTheRunHasStarted_data()
{
    QTest::addColumn<bool>("append");
    QTest::addColumn<bool>("starts");
    QTest::newRow("replaced, the run cannot start") << false << false;
    QTest::newRow("appended, the run cannot start") << true << false;
    QTest::newRow("replaced") << false << true;
    QTest::newRow("appended") << true << true;
}

void TestMonitor::logIsWrittenOnceTheRunHasStarted()
{
    // A run that cannot start leaves the log of the last one as it was; one
    // that appends adds why it could not start.
    QFETCH(bool, append);
    QFETCH(bool, starts);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("monitor.log"));
    const QByteArray before = "the last run's log\n";
    {
        // The inner block closes the file, and so writes it out, before the monitor opens the same
        // path.
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QStringList arguments {"--duration", "0.5", "--log", log};
    if (append)
        arguments << "--log-append";
    // Without --port the run is on the simulated device and can start; a path that does not exist
    // makes it fail while opening the port.
    if (!starts)
        arguments << "--port"
                  << "/nonexistent/ttyKX";
    MonitorRun monitor(arguments);
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), starts ? 0 : 1);

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    // The old text stays at the front if the log is appended to or the run never started. For the
    // row that replaces it in a run that starts, both sides are false.
    QCOMPARE(after.startsWith(before), append || !starts);
    // Skips the 19 bytes of old text where they were kept, leaving what this run wrote.
    const QList<QByteArray> added = after.mid(append || !starts ? before.size() : 0).split('\n');
    if (!starts) {
        // Splitting counts one more piece than there are newlines: a single line with its newline
        // gives two pieces, and no text at all gives one empty piece.
        QCOMPARE(added.size(), append ? 2 : 1); // an error line, or nothing
        if (append)
            QVERIFY2(added.first().contains(" error ") && added.first().contains("/nonexistent/ttyKX"),
                     added.first().constData());
        return;
    }
    // The first line added is an information line, whether the log was replaced or appended to,
    // and the run's summary closes it as it does the output.
    QVERIFY(added.first().contains(" info "));
    QVERIFY(after.contains("\nsummary: "));
}

void TestMonitor::textViewAndCsvFile()
{
    // The bytes each way as lines of text, no timestamps; and a CSV row for
    // every good frame, whatever is shown.
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("frames.csv"));
    MonitorRun monitor({"--text", "--timestamp", "none", "--duration", "1", "--sim-rate", "50", "--send-text",
                        "AT\\r\\nOK\\r\\n", "--csv", csv});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QStringList lines = monitor.lines();
    // One send holding two lines is shown as two tx lines, split at the line ends, and the line
    // ends themselves are not shown.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^tx +(AT|OK)$"))).size(), 2);
    QVERIFY(lines.first().startsWith(QLatin1String("info ")));
    // Four backslashes here are two in the pattern and one in the output: the view prints bytes
    // that are not text as escapes, such as \xCA\x01, and the pattern looks for those characters,
    // not for the bytes.
    QVERIFY(!lines.filter(QRegularExpression(QStringLiteral("^rx +\\\\xCA\\\\x01"))).isEmpty());

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList rows = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With timestamps off the label stands at the start of the line, so the pattern can be
    // anchored there.
    const int frames = lines.filter(QRegularExpression(QStringLiteral("^frame "))).size();
    QVERIFY(frames > 0);
    // One row for each frame shown, and one for the header.
    QCOMPARE(rows.size(), frames + 1);
    QCOMPARE(rows.first(), QStringLiteral("time,data0,w1,w2,w3,w4,w5,w6,w7,w8"));
    // Nine commas separate the ten columns of the header: the time, the data byte and eight words.
    // Frames with unused words still fill their columns.
    QCOMPARE(rows.at(1).count(QLatin1Char(',')), 9);
}

void TestMonitor::repeatsAndTypedLines()
{
    MonitorRun monitor({"--json", "--duration", "2", "--sim-rate", "50", "--send-frame", "1", "--repeat", "300"});
    // Four typed lines: a frame, a packet, one that cannot be understood, and one written like a
    // command line option. The last comes after the bad one, so its reply further down shows that
    // a bad line does not stop those that follow.
    monitor.type("frame 9,7\n"
                 "packet 0220:01\n"
                 "nonsense\n"
                 "--send-hex CA 01 00 10 00 00 00 4A\n");
    QVERIFY(monitor.finish());
    // A line of the operator's that was not sent fails the run, and says so.
    QCOMPARE(monitor.exitCode(), 1);
    const QString errors = monitor.errors();
    // The single newline shows that the bad line is reported once and that the other three raise
    // no error.
    QVERIFY2(errors.startsWith("kestrix-monitor: not sent: \"nonsense\": a line is") && errors.count('\n') == 1,
             qPrintable(errors));
    const QJsonObject summary = summaryOf(monitor.events());

    // Sent again and again, and each one answered.
    const QVector<QJsonObject> frames = monitor.events("frame");
    // The "sent" events carry the same data byte and words as received frames, so the same counter
    // serves for both. The typed frame has data byte 9 and is not counted here.
    const int repeats = countFrames(monitor.events("sent"), 1, {0, 0, 0, 0, 0, 0, 0, 0});
    // The exact number depends on timing, so it is measured, and the replies are compared with the
    // measured figure. Three or more tells repeating from a single send.
    QVERIFY2(repeats >= 3, qPrintable(QString::number(repeats)));
    QCOMPARE(countFrames(frames, 2, {0, 0, 0, 0, 0, 0, 0, 0}), repeats);

    // The typed frame gave one word, 7; the other seven go out as zeros and come back so, with the
    // data byte raised from 9 to 10.
    QCOMPARE(countFrames(frames, 10, {7, 0, 0, 0, 0, 0, 0, 0}), 1);
    QCOMPARE(countPackets(monitor.events("packet"), 0x8220), 1);
    QCOMPARE(countPackets(monitor.events("packet"), 0x8010), 1);
    // A line that is none of the forms is named in its warning.
    const QVector<QJsonObject> warnings = monitor.events("warning");
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().value("message").toString().contains(QLatin1String("\"nonsense\"")),
             qPrintable(warnings.first().value("message").toString()));
    // The repeated frame and the one typed. The two packets, one of them typed as hex, are not
    // counted as frames.
    QCOMPARE(intAt(summary, "device.framesReceived"), repeats + 1);
    QCOMPARE(intAt(summary, "lost.frames"), 0);
}

// By default each of these signals ends a process at once, with no summary, so a clean exit shows
// that the monitor handles them itself.
void TestMonitor::endsCleanlyOnASignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("kill") << int(SIGTERM);
    QTest::newRow("terminal or ssh closed") << int(SIGHUP);
}

void TestMonitor::endsCleanlyOnASignal()
{
    QFETCH(int, signal);
    // No --duration is given: the signal is what ends this run.
    MonitorRun monitor({"--json", "--sim-rate", "100"});
    // Waits for a frame first, so the signal meets a run that is under way and not a program still
    // starting. The events are read afresh at each try.
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.events("frame").isEmpty(), Deadline);
    monitor.interrupt(signal);
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QJsonObject summary = summaryOf(monitor.events());
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    QCOMPARE(intAt(summary, "lost.frames"), 0);
}

void TestMonitor::captureAgreesWithTheSummaryWhenEndedAtOnce()
{
    // A flood the output cannot keep up with (--hex), ended by two quit
    // signals at once, as a double Ctrl-C: a read in hand at the close is in
    // the capture and in the summary's "in", or in neither.
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("run.jsonl"));
    const QString output = dir.filePath(QStringLiteral("output.jsonl"));
    MonitorRun monitor({"--json", "--hex", "--sim-rate", "0", "--capture", capture}, output);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(capture).size() > 64 * 1024 * 1024, Deadline);
    monitor.interrupt(SIGINT);
    monitor.interrupt(SIGTERM);
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    QFile out(output);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray written = out.readAll();
    const QJsonObject summary =
        QJsonDocument::fromJson(written.mid(written.lastIndexOf('\n', written.size() - 2) + 1)).object();
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    QFile file(capture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    qint64 received = 0;
    while (!file.atEnd()) {
        const QJsonObject chunk = QJsonDocument::fromJson(file.readLine()).object();
        received += chunk.value("rx").toString().size() / 2;
    }
    QCOMPARE(intAt(summary, "capture.bytesIn"), received);
    QCOMPARE(intAt(summary, "bytesIn"), received);
}

void TestMonitor::deviceGoingAway_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("waits and opens it again") << true;
    QTest::newRow("ends without --reconnect") << false;
}

void TestMonitor::deviceGoingAway()
{
    QFETCH(bool, reconnect);

    // The port is a link, as udev or socat make them: the device comes back
    // under the same name, on a new pseudo-terminal.
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("ttyKX%1").arg(QCoreApplication::applicationPid()));
    auto device = std::make_unique<CSimulatedDevice>();
    QVERIFY2(device->isValid(), qPrintable(device->errorString()));
    QVERIFY(QFile::link(device->portName(), port));

    QStringList arguments {"--json", "--port", port};
    if (reconnect)
        arguments << "--reconnect";
    MonitorRun monitor(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("opened").size(), 1, Deadline);
    device->start();
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.events("frame").isEmpty(), Deadline);

    device->unplug();
    // The link goes with the device, as udev removes it: left behind, it
    // would name the next pseudo-terminal made, another test's perhaps.
    QVERIFY(QFile::remove(port));
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("lost").size(), 1, Deadline);
    QCOMPARE(monitor.events("lost").first().value("port").toString(), port);

    if (!reconnect) {
        QVERIFY(monitor.finish());
        QCOMPARE(monitor.exitCode(), 1);
        QCOMPARE(summaryOf(monitor.events()).value("event").toString(), QStringLiteral("summary"));
        const QString errors = monitor.errors();
        // Once, not "the device went away: PORT: the device went away".
        QCOMPARE(errors, "kestrix-monitor: lost the port " + port + ": the device went away\n");
        return;
    }

    device = std::make_unique<CSimulatedDevice>();
    QVERIFY2(device->isValid(), qPrintable(device->errorString()));
    QVERIFY(QFile::link(device->portName(), port));
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("reopened").size(), 1, Deadline);
    device->start();
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.events("frame", "reopened").isEmpty(), Deadline);

    // Ctrl-C ends it cleanly, with the summary.
    monitor.interrupt();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QJsonObject summary = summaryOf(monitor.events());
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    QCOMPARE(intAt(summary, "reopened"), 1);
    QCOMPARE(intAt(summary, "framesIn"), monitor.events("frame").size());
}

void TestMonitor::followsALinkPointedAtAnotherDevice()
{
    // A fast replug as udev makes it: the link is pointed at the new device
    // before the old one has gone. A monitor that only receives notices it
    // within a look and opens the new one.
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("ttyKX%1").arg(QCoreApplication::applicationPid()));
    CSimulatedDevice::Settings settings;
    settings.framesPerSecond = 200;
    CSimulatedDevice old(settings);
    QVERIFY2(old.isValid(), qPrintable(old.errorString()));
    QVERIFY(QFile::link(old.portName(), port));
    MonitorRun monitor({"--json", "--port", port, "--reconnect"});
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("opened").size(), 1, Deadline);
    old.start();
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.events("frame").isEmpty(), Deadline);

    settings.frameLimit = 50;
    CSimulatedDevice replugged(settings);
    QVERIFY2(replugged.isValid(), qPrintable(replugged.errorString()));
    const QString next = port + QStringLiteral(".next");
    QVERIFY(QFile::link(replugged.portName(), next));
    QCOMPARE(::rename(QFile::encodeName(next).constData(), QFile::encodeName(port).constData()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("reopened").size(), 1, Deadline);
    replugged.start();
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("frame", "reopened").size(), 50, Deadline);
    const QString why = monitor.events("lost").value(0).value("reason").toString();
    QVERIFY2(why.contains(QLatin1String("another device")), qPrintable(why));
    old.unplug();

    monitor.interrupt();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    QCOMPARE(intAt(summaryOf(monitor.events()), "reopened"), 1);
}

void TestMonitor::takesRelativePortNames_data()
{
    QTest::addColumn<QString>("name"); // in a folder that holds dev/rel-A and rel-A, links to the device
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("./dev/rel-A") << "./dev/rel-A" << false;
    QTest::newRow("dev/rel-A, not /dev/dev/rel-A") << "dev/rel-A" << false;
    QTest::newRow("dev/rel-A with --reconnect") << "dev/rel-A" << true;
    QTest::newRow("rel-A, a file here and no device of the system's") << "rel-A" << false;
}

void TestMonitor::takesRelativePortNames()
{
    // As picocom and tio take them: from the working folder, watched there.
    QFETCH(QString, name);
    QFETCH(bool, reconnect);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dev")));
    CSimulatedDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    QVERIFY(QFile::link(device.portName(), dir.filePath(QStringLiteral("dev/rel-A"))));
    QVERIFY(QFile::link(device.portName(), dir.filePath(QStringLiteral("rel-A"))));
    QStringList arguments {"--json", "--port", name, "--duration", "2"};
    if (reconnect)
        arguments << "--reconnect";
    MonitorRun monitor(arguments, QString(), QProcessEnvironment::systemEnvironment(), {"env", "-C", dir.path()});
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("opened").size(), 1, Deadline);
    QCOMPARE(monitor.events("opened").first().value("port").toString(), QDir::cleanPath(dir.filePath(name)));
    device.start();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    QVERIFY(monitor.events("lost").isEmpty());
    QVERIFY(!monitor.events("frame").isEmpty());
}

void TestMonitor::waitsForAPortThatIsNotThereYet()
{
    // With --reconnect a port missing at the start is waited for, and it says so.
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("ttyKX%1").arg(QCoreApplication::applicationPid()));
    MonitorRun monitor({"--json", "--port", port, "--reconnect", "--send-frame", "3"});
    // This waits for the message before the device is made; otherwise the port could be there at
    // the first attempt and the waiting would go untested.
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("info").size(), 1, Deadline);
    QVERIFY2(monitor.events("info").first().value("message").toString().contains(QLatin1String("waiting for")),
             qPrintable(monitor.events("info").first().value("message").toString()));
    QVERIFY(monitor.events("opened").isEmpty());

    CSimulatedDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    QVERIFY(QFile::link(device.portName(), port));
    // The first opening is an "opened" event however long it took, which is why the summary at the
    // end has "reopened" at 0.
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("opened").size(), 1, Deadline);
    device.start();
    // The command line's send goes out once the port is open, and is answered.
    QTRY_COMPARE_WITH_TIMEOUT(countFrames(monitor.events("frame"), 4, {0, 0, 0, 0, 0, 0, 0, 0}), 1, Deadline);
    monitor.interrupt();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    QCOMPARE(intAt(summaryOf(monitor.events()), "reopened"), 0);
}

void TestMonitor::whatCouldNotBeSentFailsTheRun()
{
    // Waiting for a port that never comes: neither the command line's send
    // nor a typed one goes out, and the run says so and fails.
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("ttyKX%1").arg(QCoreApplication::applicationPid()));
    MonitorRun monitor({"--json", "--port", port, "--reconnect", "--send-frame", "3", "--duration", "3"});
    // Typing begins once the monitor says it is waiting, so the typed line meets a closed port and
    // not a program that is still starting.
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("info").size(), 1, Deadline);
    monitor.type("frame 1,2\n");
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 1);
    QStringList warnings;
    for (const QJsonObject &warning : monitor.events("warning"))
        warnings.append(warning.value("message").toString());
    // The order is fixed by when each is known to have failed: the typed line is refused at once,
    // while the command line's send may still go out until the run ends.
    QCOMPARE(warnings, QStringList({"not sent: \"frame 1,2\": the port is closed",
                                    "not sent: what the command line asked to send, the port never opened"}));
    // One line on standard error: the first, and that there was more.
    QCOMPARE(monitor.errors(), QStringLiteral("kestrix-monitor: not sent: \"frame 1,2\": the port is closed (and 1 "
                                              "more failure, named in the output)\n"));
}

void TestMonitor::filesNamedTwiceAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments"); // A and B: two names in one folder; A is there
    QTest::addColumn<QString>("link"); // how B names A: "symbolic", "hard" or "" (B is A)
    QTest::addColumn<QString>("named");
    QTest::newRow("--log and --csv") << QStringList {"--log", "A", "--csv", "B"} << ""
                                     << "--log and --csv name the same file";
    // The message names the options in an order of its own, not the order given: --send-file comes
    // first here and --log comes first in the text.
    QTest::newRow("--send-file and --log") << QStringList {"--send-file", "A", "--log", "B"} << ""
                                           << "--log and --send-file name the same file";
    QTest::newRow("--csv through a symbolic link") << QStringList {"--csv", "A", "--send-file", "B"} << "symbolic"
                                                   << "--csv and --send-file name the same";
    QTest::newRow("--log through a hard link") << QStringList {"--log", "A", "--send-file", "B"} << "hard"
                                               << "--log and --send-file name the same";
    // Neither path exists yet, so there is no file whose identity could be compared; the two have
    // to be recognised as the same from their paths, in spite of the "./" in one of them.
    QTest::newRow("a file not there yet, by two paths") << QStringList {"--log", "NEW", "--csv", "./NEW"} << ""
                                                        << "--log and --csv name the same";
    QTest::newRow("--capture and --log") << QStringList {"--log", "A", "--capture", "B"} << ""
                                         << "--log and --capture name the same file";
    QTest::newRow("--capture of the replay, through a symbolic link")
        << QStringList {"--replay", "A", "--capture", "B"} << "symbolic"
        << "--capture and --replay name the same";
}

void TestMonitor::filesNamedTwiceAreRefused()
{
    // The log would empty the file before it went out; the log and the CSV
    // file would be written into each other; a capture would replace the
    // capture it replays.
    QFETCH(QStringList, arguments);
    QFETCH(QString, link);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString a = dir.filePath("a.bin");
    const QByteArray contents = "the user's file\n";
    {
        QFile file(a);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // With no link asked for, B is the very same path as A.
    const QString b = link.isEmpty() ? a : dir.filePath("b.bin");
    // QFile::link makes symbolic links on Unix, so the hard link needs the system's own link(). A
    // hard link has no target to follow: the two names can be matched only by the file they lead
    // to.
    if (link == "symbolic")
        QVERIFY(QFile::link(a, b));
    else if (link == "hard")
        QCOMPARE(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
    // Replaces an argument only when it is exactly one of the markers, so the options between them
    // stay as they are.
    for (QString &argument : arguments) {
        if (argument == "A")
            argument = a;
        else if (argument == "B")
            argument = b;
        else if (argument == "NEW")
            argument = dir.filePath("new.log");
        else if (argument == "./NEW")
            argument = dir.path() + "/./new.log";
    }
    MonitorRun monitor(QStringList {"--duration", "5"} + arguments);
    QVERIFY(monitor.finish());
    // Exit code 2, as for other arguments that make no sense together; the run is refused before
    // it begins.
    QCOMPARE(monitor.exitCode(), 2);
    QVERIFY2(monitor.errors().startsWith("kestrix-monitor: " + named), qPrintable(monitor.errors()));
    QFile file(a);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is as it was and the new one was never made, so the check has to come before any of
    // the outputs is opened for writing.
    QCOMPARE(file.readAll(), contents);
    QVERIFY(!QFile::exists(dir.filePath("new.log")));
}

void TestMonitor::linksAreNotEmptied_data()
{
    QTest::addColumn<QStringList>("arguments"); // LINK: a symbolic link to a file that holds a line
    QTest::addColumn<QString>("refused"); // the reason, or empty: the run goes ahead
    QTest::newRow("--log") << QStringList {"--log", "LINK"}
                           << "cannot write the log LINK: it is a symbolic link to \"TARGET\", which would be "
                              "emptied: name that file itself, or add to it with --log-append";
    QTest::newRow("--csv") << QStringList {"--csv", "LINK"}
                           << "cannot write the CSV file LINK: it is a symbolic link to \"TARGET\", which would "
                              "be emptied: name that file itself";
    QTest::newRow("--capture") << QStringList {"--capture", "LINK"}
                               << "cannot write the capture LINK: it is a symbolic link to \"TARGET\", which "
                                  "would be emptied: name that file itself";
    // Adding to the end destroys nothing, so a link is accepted here and its target keeps its
    // line.
    QTest::newRow("--log-append: added to") << QStringList {"--log", "LINK", "--log-append"} << "";
}

void TestMonitor::linksAreNotEmptied()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refused);
    QTemporaryDir dir;
    const QString target = dir.filePath("t.txt");
    const QString link = dir.filePath("link");
    const QByteArray contents = "kept\n";
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QVERIFY(QFile::link(target, link));
    // Puts the path wherever the marker occurs within an argument, and changes the fetched list in
    // place.
    arguments.replaceInStrings("LINK", link);
    MonitorRun monitor(QStringList {"--duration", "0.5"} + arguments);
    QVERIFY(monitor.finish());
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    // An empty reason marks the row where the run goes ahead: the old line is still first and the
    // run's summary has been written through the link.
    if (refused.isEmpty()) {
        QCOMPARE(monitor.exitCode(), 0);
        QVERIFY(after.startsWith(contents) && after.contains("summary: "));
        return;
    }
    // Exit code 1 and not 2: the arguments are well formed, and it is the file found at the path
    // that stops the run.
    QCOMPARE(monitor.exitCode(), 1);
    // The expected text holds the markers too, filled in with this run's paths, so the complete
    // message is compared.
    QCOMPARE(monitor.errors(), "kestrix-monitor: " + refused.replace("LINK", link).replace("TARGET", target) + "\n");
    QCOMPARE(after, contents);
}

void TestMonitor::versionAndList()
{
    MonitorRun version({"--version"});
    QVERIFY(version.finish());
    QCOMPARE(version.exitCode(), 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^kestrix-monitor \\d+\\.\\d+\\.\\d+$"))
                 .match(version.lines().value(0))
                 .hasMatch(),
             qPrintable(version.lines().value(0)));
    // The licence, and those of the libraries it is built with.
    const QString said = version.lines().join(QLatin1Char('\n'));
    for (const char *part : {"MIT licence", "/usr/share/doc/kestrix-monitor/copyright", "(LGPL-3.0)"})
        QVERIFY2(said.contains(QLatin1String(part)), part);

    // Whatever this machine has, one JSON object with its port per line.
    MonitorRun list({"--list", "--json"});
    QVERIFY(list.finish());
    QCOMPARE(list.exitCode(), 0);
    for (const QJsonObject &port : list.events())
        QVERIFY(!port.value("port").toString().isEmpty());
}

void TestMonitor::exitsOnErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("named"); // what the first line of the reason names

    QTest::newRow("library missing") << QStringList {"--library", "/nonexistent/libkestrix.so"} << 1
                                     << "library /nonexistent/libkestrix.so: there is no such file";
    QTest::newRow("library given as empty") << QStringList {"--library", ""} << 2 << "--library";
    QTest::newRow("two views of the bytes") << QStringList {"--hex", "--text"} << 2 << "--hex and --text";
    QTest::newRow("timestamps of no known style") << QStringList {"--timestamp", "hourly"} << 2 << "hourly";
    QTest::newRow("CSV file given as empty") << QStringList {"--csv", ""} << 2 << "--csv";
    QTest::newRow("CSV file cannot be written")
        << QStringList {"--csv", "/nonexistent/dir/f.csv"} << 1 << "/nonexistent/dir/f.csv";
    QTest::newRow("log appended to without a log") << QStringList {"--log-append"} << 2 << "--log-append";
    QTest::newRow("not a library") << QStringList {"--library", QStringLiteral(__FILE__)} << 1
                                   << QStringLiteral(__FILE__);
    QTest::newRow("port cannot be opened") << QStringList {"--port", "/nonexistent/ttyKX"} << 1 << "/nonexistent/ttyKX";
    QTest::newRow("log cannot be written")
        << QStringList {"--log", "/nonexistent/dir/monitor.log"} << 1 << "/nonexistent/dir/monitor.log";
    // What a terminal would take as its own codes is shown escaped.
    QTest::newRow("a log path with a control character")
        << QStringList {"--log", "/nonexistent/\x1b[2J/monitor.log"} << 1 << "/nonexistent/?[2J/monitor.log";
    QTest::newRow("a CSV path with a control character")
        << QStringList {"--csv", "/nonexistent/\x1b]0;x\a/f.csv"} << 1 << "/nonexistent/?]0;x?/f.csv";
    QTest::newRow("a library path with a control character")
        << QStringList {"--library", "/nonexistent/\x1b[2Jlib.so"} << 1 << "/nonexistent/?[2Jlib.so";
    QTest::newRow("unknown option") << QStringList {"--bogus"} << 2 << "bogus";
    QTest::newRow("two plain arguments") << QStringList {"COM3", "COM4"} << 2 << "COM4";
    QTest::newRow("baud rate not a number") << QStringList {"--baud", "fast"} << 2 << "--baud";
    QTest::newRow("baud rate too large") << QStringList {"--baud", "99999999999"} << 2
                                         << "--baud 99999999999 is more than the 2147483647 baud a port takes";
    QTest::newRow("frame with ten fields")
        << QStringList {"--send-frame", "1,2,3,4,5,6,7,8,9,10"} << 2 << "--send-frame";
    QTest::newRow("word out of range") << QStringList {"--send-frame", "1,65536"} << 2 << "W1";
    QTest::newRow("half a hex pair") << QStringList {"--send-hex", "CA 0"} << 2 << "--send-hex";
    QTest::newRow("0x and no pairs") << QStringList {"--send-hex", "0x"} << 2 << "--send-hex";
    QTest::newRow("packet without a code") << QStringList {"--send-packet", "AA55"} << 2 << "--send-packet";
    QTest::newRow("repeat with nothing to send") << QStringList {"--repeat", "100"} << 2 << "--repeat";
    QTest::newRow("simulator rate with a port")
        << QStringList {"--port", "/dev/null", "--sim-rate", "5"} << 2 << "--sim-rate";
    for (const char *duration : {"inf", "nan", "-1", "0", "2000001", "1e10", "soon"})
        QTest::addRow("duration %s", duration) << QStringList {"--duration", duration} << 2 << "--duration";
    for (const char *rate : {"inf", "nan", "-5"})
        QTest::addRow("simulator rate %s", rate) << QStringList {"--sim-rate", rate} << 2 << "--sim-rate";
    QTest::newRow("capture given as empty") << QStringList {"--capture", ""} << 2 << "--capture";
    QTest::newRow("capture cannot be written")
        << QStringList {"--capture", "/nonexistent/dir/run.jsonl"} << 1 << "capture /nonexistent/dir/run.jsonl";
    QTest::newRow("replay with a port") << QStringList {"--replay", KeptCapture, "--port", "/dev/null"} << 2
                                        << "--replay plays into the simulated device's line";
    QTest::newRow("replay with a simulator rate")
        << QStringList {"--replay", KeptCapture, "--sim-rate", "5"} << 2 << "--sim-rate";
    QTest::newRow("replay loop without a replay") << QStringList {"--replay-loop"} << 2 << "--replay-loop";
    for (const char *speed : {"0.1", "101", "fast", "0", "nan"})
        QTest::addRow("replay speed %s", speed)
            << QStringList {"--replay", KeptCapture, "--replay-speed", speed} << 2 << "--replay-speed";
    QTest::newRow("replay from before the start")
        << QStringList {"--replay", KeptCapture, "--replay-from", "-1"} << 2 << "--replay-from";
}

void TestMonitor::exitsOnErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, named);

    // Ends on its own should the error go unnoticed; a --duration of the
    // row's own comes later and wins.
    MonitorRun monitor(QStringList {"--duration", "5"} + arguments);
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), exitCode);
    const QStringList errors = monitor.errors().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!errors.isEmpty());
    // Just the first line has to name the cause, since the usage text may follow it.
    QVERIFY2(errors.first().startsWith(QLatin1String("kestrix-monitor: ")) && errors.first().contains(named),
             qPrintable(errors.first()));
    QVERIFY(!errors.join('\n').contains(QChar('\x1b')));
    // A failure while running is told in one line. A wrong command line also brings the usage
    // text, which would only be in the way in the first case.
    if (exitCode == 1)
        QCOMPARE(errors.size(), 1);
    else
        QVERIFY(!errors.filter(QStringLiteral("Usage:")).isEmpty());
    QVERIFY(monitor.events("summary").isEmpty());
}

void TestMonitor::endsOnAFailedWrite_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outputFile");
    QTest::addColumn<QString>("reason");
    // On Linux /dev/full opens like any file, and writes to it fail with "No space left on
    // device", so a full disk can be tested without filling one.
    QTest::newRow("standard output full") << QStringList {} << "/dev/full"
                                          << "cannot write to standard output: No space left on device";
    QTest::newRow("log full") << QStringList {"--log", "/dev/full"} << QString()
                              << "cannot write the log /dev/full: No space left on device";
    // The device is given a rate so that there is traffic for the capture to record.
    QTest::newRow("capture full") << QStringList {"--capture", "/dev/full", "--sim-rate", "100"} << QString()
                                  << "cannot write the capture /dev/full: No space left on device";
    // Even the help text, printed without a run, must not report success if it could not be
    // written.
    QTest::newRow("help to a full standard output") << QStringList {"--help"} << "/dev/full"
                                                    << "cannot write to standard output: No space left on device";
}

void TestMonitor::endsOnAFailedWrite()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, outputFile);
    QFETCH(QString, reason);
    // The long duration is a fallback: the failed write should end the run well before it.
    MonitorRun monitor(QStringList {"--duration", "20"} + arguments, outputFile);
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 1);
    // The whole of standard error is compared, so the failure must be told once and not again for
    // each later write.
    QCOMPARE(monitor.errors(), "kestrix-monitor: " + reason + "\n");
}

void TestMonitor::endsWhenTheReaderGoesAway()
{
    // `| head`: the reader goes away after the first line. Not killed by
    // SIGPIPE, the monitor ends as on any failed write, its log complete.
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("run.log"));
    QProcess shell;
    // $0 is the monitor, $1 the log and $2 a file for its errors, kept apart from the pipe. Once
    // head has its line it exits, and the next writes meet a closed pipe. PIPESTATUS[0] is the
    // monitor's own status: a process killed by SIGPIPE would show 141 there, 128 plus signal 13.
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "\"$0\" --duration 20 --log \"$1\" 2>\"$2\" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}"),
                 QStringLiteral(KESTRIX_MONITOR), log, dir.filePath(QStringLiteral("errors"))});
    QVERIFY(shell.waitForFinished(Deadline));
    QCOMPARE(shell.exitCode(), 1);
    QFile errors(dir.filePath(QStringLiteral("errors")));
    QVERIFY(errors.open(QIODevice::ReadOnly));
    QCOMPARE(errors.readAll(), QByteArray("kestrix-monitor: cannot write to standard output: Broken pipe\n"));
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    // The summary could no longer go to standard output, but it still has to reach the log.
    QVERIFY(logFile.readAll().contains("summary: "));
}

void TestMonitor::aFullDiskIsNamedAndCounted_data()
{
    QTest::addColumn<QStringList>("arguments"); // FILE: the file on a small disk
    QTest::addColumn<QString>("what");
    QTest::addColumn<QByteArray>("before"); // what the file holds before the run
    QTest::newRow("--capture") << QStringList {"--capture", "FILE"} << "the capture" << QByteArray();
    QTest::newRow("--log") << QStringList {"--log", "FILE"} << "the log" << QByteArray();
    QTest::newRow("--csv") << QStringList {"--csv", "FILE"} << "the CSV file" << QByteArray();
    QTest::newRow("--log-append") << QStringList {"--log", "FILE", "--log-append"} << "the log"
                                  << QByteArray("an earlier run's line\n");
}

void TestMonitor::aFullDiskIsNamedAndCounted()
{
    // The disk fills part way through a write: the reason is the system's,
    // on standard error and as an error event, the file ends with a whole
    // line, and a capture's summary counts what the file holds.
    QFETCH(QStringList, arguments);
    QFETCH(QString, what);
    QFETCH(QByteArray, before);
    CSmallDisk disk;
    if (!disk.usable())
        QSKIP("neither a tmpfs can be mounted nor prlimit run here");
    const QString file = disk.path(QStringLiteral("out"));
    if (!before.isEmpty()) {
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write(before) == before.size());
    }
    arguments.replaceInStrings("FILE", file);
    MonitorRun monitor(QStringList {"--json", "--sim-rate", "5000", "--duration", "60"} + arguments, QString(),
                       QProcessEnvironment::systemEnvironment(), disk.launcher());
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 1);
    const QString reason = QStringLiteral("cannot write %1 %2: %3").arg(what, file, disk.reason());
    QCOMPARE(monitor.errors(), "kestrix-monitor: " + reason + "\n");
    const QVector<QJsonObject> errors = monitor.events("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().value("message").toString(), reason);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray contents = written.readAll();
    QVERIFY(contents.size() > CSmallDisk::Bytes / 2);
    QVERIFY(contents.startsWith(before));
    QVERIFY2(contents.endsWith('\n'), contents.right(80).constData());
    if (what != "the capture")
        return;
    const int captured = intAt(summaryOf(monitor.events()), "capture.bytesIn");
    QVERIFY(captured < intAt(summaryOf(monitor.events()), "bytesIn"));
    MonitorRun replay({"--json", "--quiet", "--replay", file, "--replay-speed", "max"});
    QVERIFY(replay.finish());
    QCOMPARE(replay.exitCode(), 0);
    QVERIFY(replay.events("warning").isEmpty());
    QCOMPARE(intAt(summaryOf(replay.events()), "bytesIn"), captured);
}

void TestMonitor::saysWhyThePortDidNotOpen_data()
{
    QTest::addColumn<bool>("held"); // another program has the port open
    QTest::addColumn<QString>("port"); // empty: the device's
    QTest::addColumn<QString>("reason");
    QTest::newRow("held by another program") << true << QString() << "the port is in use by another program";
    QTest::newRow("a path of 5000 characters")
        << false << "/" + QString(4999, QLatin1Char('a')) << "there is no such port";
    QTest::newRow("a path that is not there") << false << "/dev/kestrix-nonexistent"
                                              << "there is no such port";
}

void TestMonitor::saysWhyThePortDidNotOpen()
{
    // Qt reports both as "Permission error while locking the device".
    QFETCH(bool, held);
    QFETCH(QString, port);
    QFETCH(QString, reason);

    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    // Stands in for the other program. It lives until the end of the function, so the port stays
    // held for as long as the monitor runs.
    QSerialPort holder(device.portName());
    if (held)
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    MonitorRun monitor({"--duration", "5", "--port", port.isEmpty() ? device.portName() : port});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 1);
    const QString errors = monitor.errors();
    // Compares the end of the message, because the path in the middle may be thousands of
    // characters long; for the same reason a failure prints just the last 200.
    QVERIFY2(errors.endsWith(": " + reason + "\n") && errors.count(QLatin1Char('\n')) == 1,
             qPrintable(errors.right(200)));
}

void TestMonitor::replaysTheKeptCaptureAsItWasRecorded()
{
    // A capture kept with the tests, recorded from the simulated device with
    // a frame and a packet sent and answered. Played back, as recorded and
    // ten times faster, the monitor finds the frames and packets of the run
    // that recorded it, in the same order, and counts the same.
    const QVector<QJsonObject> recorded = eventsOfFile(KeptRun);
    const QJsonObject recordedSummary = summaryOf(recorded);
    // Makes sure the kept run was read and has something in it; two empty lists would compare
    // equal below.
    QVERIFY(received(recorded, "frame").size() > 50);
    QVERIFY(received(recorded, "packet").size() > 10);
    double spans[2] = {0, 0};
    for (int speed : {1, 10}) {
        // No --duration: the run ends by itself once the capture has been played.
        MonitorRun monitor({"--json", "--replay", KeptCapture, "--replay-speed", QString::number(speed)});
        QVERIFY(monitor.finish());
        QCOMPARE(monitor.exitCode(), 0);
        const QVector<QJsonObject> events = monitor.events();
        // Compared as lists, so a frame missing, doubled or out of place fails at either speed.
        QCOMPARE(received(events, "frame"), received(recorded, "frame"));
        QCOMPARE(received(events, "packet"), received(recorded, "packet"));
        const QJsonObject summary = summaryOf(events);
        for (const char *count : {"framesIn", "packetsIn", "bytesIn", "framesCountedByTool"})
            QCOMPARE(intAt(summary, count), intAt(recordedSummary, count));
        // The replay is the device: what it wrote against what arrived.
        QCOMPARE(intAt(summary, "device.framesSent"), intAt(summary, "framesIn"));
        QCOMPARE(intAt(summary, "device.packetsSent"), intAt(summary, "packetsIn"));
        QCOMPARE(intAt(summary, "device.bytesSent"), intAt(summary, "bytesIn"));
        for (const char *lost : {"lost.frames", "lost.packets", "lost.bytes", "lost.bytesToDevice"})
            QCOMPARE(intAt(summary, lost), 0);
        QCOMPARE(intAt(summary, "replay.passes"), 1);
        spans[speed == 1 ? 0 : 1] = frameSpanSeconds(events);
    }
    // With the recorded spacing, and a tenth of it. Each end may be a
    // polling interval or two out (10 to 20 ms); the bounds are wide, the
    // figure itself is the benchmark's.
    const double recordedSpan = frameSpanSeconds(recorded);
    // For a recording of 2 s this accepts from 1.9 to 2.5 s, and the check below, at ten times the
    // speed, from 0.1 to 0.7 s. There is more room above than below, since a busy machine makes a
    // replay late, not early.
    QVERIFY2(spans[0] > recordedSpan - 0.1 && spans[0] < recordedSpan + 0.5,
             qPrintable(QStringLiteral("%1 s against %2 s").arg(spans[0]).arg(recordedSpan)));
    QVERIFY2(spans[1] > recordedSpan / 10 - 0.1 && spans[1] < recordedSpan / 10 + 0.5,
             qPrintable(QStringLiteral("%1 s against %2 s").arg(spans[1]).arg(recordedSpan)));
}

void TestMonitor::recordsARunAndReplaysIt()
{
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("run.jsonl"));
    const QByteArray before = "the last run's capture\n";
    {
        // Text that is no capture, so that any change to the file, even emptying it, shows up
        // below.
        QFile file(capture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // A run that cannot start leaves the last capture as it was.
    {
        // The port cannot be opened, so the file must not have been opened for writing before that
        // was known.
        MonitorRun failed({"--capture", capture, "--port", "/nonexistent/ttyKX"});
        QVERIFY(failed.finish());
        QCOMPARE(failed.exitCode(), 1);
        QFile file(capture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    MonitorRun recording({"--json", "--duration", "1", "--sim-rate", "100", "--send-frame", "5,1,2,3", "--send-packet",
                          "0110:AA55", "--send-hex", "CA 01 00 10 00 00 00 4A", "--capture", capture});
    QVERIFY(recording.finish());
    QCOMPARE(recording.exitCode(), 0);
    const QVector<QJsonObject> recorded = recording.events();
    const QJsonObject recordedSummary = summaryOf(recorded);
    // What the capture holds, counted apart from what passed through the port; the two must agree
    // in each direction.
    QCOMPARE(intAt(recordedSummary, "capture.bytesIn"), intAt(recordedSummary, "bytesIn"));
    QCOMPARE(intAt(recordedSummary, "capture.bytesOut"), intAt(recordedSummary, "bytesOut"));
    QVERIFY(intAt(recordedSummary, "bytesOut") > 0);

    // What the host sends during the replay is counted, and changes nothing
    // of what is played: no reply comes.
    MonitorRun replay({"--json", "--replay", capture, "--send-frame", "9,9"});
    QVERIFY(replay.finish());
    QCOMPARE(replay.exitCode(), 0);
    const QVector<QJsonObject> events = replay.events();
    // The frame sent during the replay has data byte 9. Had it been answered, a frame with data
    // byte 10 would be in this list and not in the recorded one.
    QCOMPARE(received(events, "frame"), received(recorded, "frame"));
    QCOMPARE(received(events, "packet"), received(recorded, "packet"));
    const QJsonObject summary = summaryOf(events);
    for (const char *count : {"framesIn", "packetsIn", "bytesIn"})
        QCOMPARE(intAt(summary, count), intAt(recordedSummary, count));
    QCOMPARE(intAt(summary, "device.framesReceived"), 1);
    // One frame is 24 bytes on the wire, so the device side received the whole of it and nothing
    // else.
    QCOMPARE(intAt(summary, "device.bytesReceived"), 24);
    for (const char *lost : {"lost.frames", "lost.packets", "lost.bytes", "lost.bytesToDevice"})
        QCOMPARE(intAt(summary, lost), 0);
}

void TestMonitor::replaysInALoopAndFromATime()
{
    const QStringList recordedFrames = received(eventsOfFile(KeptRun), "frame");
    // Looped as fast as the line takes: pass after pass, every byte counted
    // at both ends.
    {
        // A looping replay has no end of its own, so --duration is needed here.
        MonitorRun monitor({"--json", "--quiet", "--replay", KeptCapture, "--replay-speed", "max", "--replay-loop",
                            "--duration", "1"});
        QVERIFY(monitor.finish());
        QCOMPARE(monitor.exitCode(), 0);
        const QJsonObject summary = summaryOf(monitor.events());
        QVERIFY2(intAt(summary, "replay.passes") >= 2, qPrintable(QJsonDocument(summary).toJson()));
        // More frames than one pass holds, which confirms the number of passes from the frames
        // themselves.
        QVERIFY(intAt(summary, "framesIn") > recordedFrames.size());
        // Compared with what the replay wrote, and not with a multiple of the recording, because
        // the run may end partway through a pass.
        QCOMPARE(intAt(summary, "device.framesSent"), intAt(summary, "framesIn"));
        for (const char *lost : {"lost.frames", "lost.packets", "lost.bytes"})
            QCOMPARE(intAt(summary, lost), 0);
    }
    // From a second in: the frames of the recording after it, in order.
    MonitorRun monitor({"--json", "--replay", KeptCapture, "--replay-from", "1", "--replay-speed", "4"});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QStringList frames = received(monitor.events(), "frame");
    // Rules out the two ways the next check could pass for nothing: no frames at all, or the whole
    // recording played from its start.
    QVERIFY2(frames.size() > 10 && frames.size() < recordedFrames.size() - 10, qPrintable(frames.join(' ')));
    // The frames played must be the tail of the recording. With 200 recorded and 150 played,
    // mid(50) gives the last 150. Where exactly the cut falls is left open.
    QCOMPARE(frames, recordedFrames.mid(recordedFrames.size() - frames.size()));
}

void TestMonitor::replaysARawFileAtTheBaudRate()
{
    // Bytes as `cat /dev/ttyUSB0 > dump.bin` leaves them: 40 frames, 960
    // bytes, a second on a line of 9600 baud.
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("dump.bin"));
    {
        QFile file(dump);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each frame carries its index as data byte and as first word, so the last one received
        // should have 39.
        for (int i = 0; i < 40; ++i)
            file.write(DeviceWire::frame({static_cast<quint8>(i), {static_cast<quint16>(i)}}));
    }
    MonitorRun monitor({"--json", "--replay", dump, "--baud", "9600"});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QVector<QJsonObject> events = monitor.events();
    QCOMPARE(monitor.events("frame").size(), 40);
    QCOMPARE(monitor.events("frame").last().value("data0").toInt(), 39);
    QCOMPARE(intAt(summaryOf(events), "lost.frames"), 0);
    // Paced: never faster than the line, and not much slower.
    const double span = frameSpanSeconds(events);
    // 960 bytes of ten bits are 9600 bits, a second at this rate. The span runs from the first
    // frame to the last, 39 of the 40 frame times, or 0.975 s, which is why the lower bound is 0.9
    // and not 1.
    QVERIFY2(span > 0.9 && span < 1.6, qPrintable(QString::number(span)));
}

void TestMonitor::refusesBadCaptures_data()
{
    QTest::addColumn<QByteArray>("contents"); // "-": no file at all; "FIFO": a named pipe; "@PATH": PATH
    QTest::addColumn<QStringList>("more"); // arguments beside --replay
    QTest::addColumn<QString>("reason");

    const QByteArray header = "{\"kestrixCapture\":1,\"port\":\"/dev/ttyUSB0\",\"baud\":115200}\n";
    QTest::newRow("missing") << QByteArray("-") << QStringList() << "there is no such file";
    QTest::newRow("empty") << QByteArray() << QStringList() << "the file is empty";
    // Scheduled in a million years at a quarter of the pace.
    QTest::newRow("later than a replay can schedule")
        << header + "{\"us\":5,\"rx\":\"ca01\"}\n{\"us\":9007199254740992,\"rx\":\"ca01\"}\n"
        << QStringList {"--replay-speed", "0.25"} << "line 3: \"us\" is 9007199254740992, later than a replay can";
    // A pipe no one writes to would hold the run before it starts.
    QTest::newRow("a named pipe") << QByteArray("FIFO") << QStringList() << "it is not a regular file";
    QTest::newRow("/dev/zero") << QByteArray("@/dev/zero") << QStringList() << "it is not a regular file";
    QTest::newRow("/proc/self/status") << QByteArray("@/proc/self/status") << QStringList()
                                       << "its size is not known before it is read";
    QTest::newRow("unknown version") << QByteArray("{\"kestrixCapture\":7}\n") << QStringList()
                                     << "line 1: capture version 7 is not one this program reads";
    QTest::newRow("times going backwards") << header + "{\"us\":9,\"rx\":\"ca\"}\n{\"us\":5,\"rx\":\"01\"}\n"
                                           << QStringList() << "line 3: the time goes backwards";
    QTest::newRow("hex that is not hex") << header + "{\"us\":5,\"rx\":\"xyz!\"}\n"
                                         << QStringList() << "line 2: \"rx\" is not hex";
    QTest::newRow("started past its end") << header + "{\"us\":5,\"rx\":\"ca01\"}\n"
                                          << QStringList {"--replay-from", "1"} << "is past the end";
}

void TestMonitor::refusesBadCaptures()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, more);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("bad.jsonl"));
    if (contents.startsWith('@')) {
        path = QString::fromUtf8(contents.mid(1));
    } else if (contents == "FIFO") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (contents != "-") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    MonitorRun monitor(QStringList {"--replay", path, "--duration", "5"} + more);
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 2);
    QVERIFY(monitor.lines().isEmpty());
    const QStringList errors = monitor.errors().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("kestrix-monitor: ")) && errors.first().contains(reason),
             qPrintable(errors.first()));
}

void TestMonitor::replaysACaptureWhoseLastLineIsCut()
{
    // As a recorder killed or a full disk leaves it: what came before the
    // cut line plays, a warning names it, and the run ends as any replay.
    QFile kept(KeptCapture);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QByteArray capture = kept.readAll();
    const int lines = capture.count('\n');
    capture.chop(10);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.jsonl"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(capture) == capture.size());
    }
    MonitorRun monitor({"--json", "--quiet", "--replay", path, "--replay-speed", "max"});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    QVERIFY2(monitor.errors().isEmpty(), qPrintable(monitor.errors()));
    const QVector<QJsonObject> warnings = monitor.events("warning");
    QCOMPARE(warnings.size(), 1);
    const QString warning = warnings.first().value("message").toString();
    QVERIFY2(warning.contains(QStringLiteral("line %1 is cut short").arg(lines)), qPrintable(warning));
    const QJsonObject summary = summaryOf(monitor.events());
    QVERIFY(intAt(summary, "framesIn") > 0);
    QCOMPARE(intAt(summary, "lost.frames"), 0);
}

QTEST_GUILESS_MAIN(TestMonitor)
#include "tst_monitor.moc"
