// SPDX-License-Identifier: MIT
// What every host of ours shares: the inbox between the library's workers
// and the host's thread, the running counts, every form a send command
// takes, the events' text, hex and CSV forms, how the machine's ports are
// described, and the session that opens, watches and closes a port (on
// pseudo-terminals, where there are any).
#include "chostsession.h"
#include "ckestrixhost.h"
#include "crunningcount.h"
#include "cworkerinbox.h"
#include "eventformat.h"
#include "portpresence.h"
#include "sendcommand.h"

#ifdef KESTRIX_LIBRARY_FILE
#include "cptydevice.h"
#include "csimulateddevice.h"
#include "framebytes.h"
#include "waituntil.h"

#include <kestrixwire/packetformat.h>
#endif

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

#ifdef KESTRIX_LIBRARY_FILE
// Milliseconds, and an upper limit rather than a delay: the QTRY macros return as soon as their
// condition holds, so a large value costs time only in a run that fails.
constexpr int DeviceTimeoutMs = 20000;

// A device a host plays itself, as a host hands it to its session: the
// simulated device, with what the session did to it.
class PlayedDevice : public ISessionDevice
{
public:
    // Keeps a reference to the host, which therefore has to outlive this object. The simulated
    // device is built with its settings already in place.
    explicit PlayedDevice(const CKestrixHost &host)
        : m_host(host)
        , m_device(settings())
    {
    }

    QString portName() const override { return m_device.portName(); }
    void start() override
    {
        startedOnOpenPort = m_host.isOpen();
        ++starts;
        m_device.start();
    }
    void stop() override
    {
        ++stops;
        m_device.stop();
    }
    void setStreamPaused(bool paused) override { m_device.setStreamPaused(paused); }
    bool streamIdle() const override { return m_device.streamIdle(); }
    bool streamFinished() const override { return m_device.streamFinished(); }
    Counts counts() const override { return m_device.counts(); }
    void pause()
    {
        m_device.setStreamPaused(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_device.streamIdle(), DeviceTimeoutMs);
    }

    bool startedOnOpenPort = false;
    int starts = 0;
    int stops = 0;

private:
    // Static because it runs in the constructor's initialiser list, before m_device exists. At 500
    // frames a second, the 50 frames a test waits for take about a tenth of a second.
    static CSimulatedDevice::Settings settings()
    {
        CSimulatedDevice::Settings settings;
        settings.framesPerSecond = 500;
        return settings;
    }

    const CKestrixHost &m_host;
    CSimulatedDevice m_device;
};
#endif

// What a command sends, in a form a table can spell out.
QString describe(const SSendCommand &command)
{
    // Each kind gets a word of its own in front, so two commands with the same bytes but different
    // kinds, such as hex and text, do not compare equal.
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
        // The code is padded to four hex digits, so code 7 reads 0007. With no payload the blank
        // after the code remains, which the expected text in the table has to include.
        return QStringLiteral("packet %1 %2")
            .arg(command.code, 4, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(command.bytes.toHex()));
    case SSendCommand::Kind::Text:
        return QStringLiteral("text ") + QString::fromLatin1(command.bytes.toHex());
    case SSendCommand::Kind::File:
        return QStringLiteral("file ") + command.path;
    }
    // Reached only for a kind that none of the cases names. The empty text then fails the
    // comparison in sendCommands(), which expects something non-empty of each command that parses.
    return QString();
}

// What a session reported, in order.
struct SessionEvents
{
    explicit SessionEvents(CHostSession &session)
    {
        // Connected without a context object, the lambda runs directly in the thread that emits,
        // so events is up to date as soon as a call on the session returns. It captures this: the
        // object must stay where it is for as long as the session can emit.
        QObject::connect(&session, &CHostSession::portEvent, [this](const SHostEvent &event) { events.append(event); });
    }

    QVector<SHostEvent::Kind> kinds() const
    {
        QVector<SHostEvent::Kind> all;
        for (const SHostEvent &event : events)
            all.append(event.kind);
        return all;
    }

    QVector<SHostEvent> events;
};

// A host with the library loaded, as the hosts have it, its session and
// what the session reported.
struct SessionRig
{
    // The inbox makes the workers wait when it is full instead of dropping events, so the tests
    // can compare counts exactly. A small capacity lets a test hold the workers back on purpose.
    explicit SessionRig(int inboxCapacity = CWorkerInbox::DefaultCapacity)
        : host(CWorkerInbox::WhenFull::Wait, inboxCapacity)
    {
#ifdef KESTRIX_LIBRARY_FILE
        QString error;
        // A constructor cannot fail a test by itself, so the outcome is kept in loaded, which each
        // test checks before it goes on.
        loaded = host.load(QStringLiteral(KESTRIX_LIBRARY_FILE), &error);
        if (!loaded)
            qWarning("%s", qPrintable(error));
#endif
    }

    // The order of these members matters: the session is built from the host, and the recorder
    // from the session. They are destroyed the other way round.
    CKestrixHost host;
    CHostSession session {host};
    SessionEvents seen {session};
    bool loaded = false;
};

} // namespace

class TestHostCore : public QObject
{
    Q_OBJECT

private slots:
    void inboxHoldsWorkersBackWhenFull();
    void inboxThinsOutAndKeepsTheNewest_data();
    void inboxThinsOutAndKeepsTheNewest();
    void inboxLosesNothingItDoesNotCount();
    void runningCountsGoOnAcrossClosesAndWraps_data();
    void runningCountsGoOnAcrossClosesAndWraps();
    void sendCommands_data();
    void sendCommands();
    void sendFilesSayWhyNot_data();
    void sendFilesSayWhyNot();
    void hexRowsShowThePrintableBytes();
    void fastTextIsTheText();
    void controlLinesChangedReadsAsItChanged();
    void timestamps_data();
    void timestamps();
    void csvRowOfAFrame();
    void portDescriptions_data();
    void portDescriptions();
    void sessionLosesAndReopensAPort_data();
    void sessionLosesAndReopensAPort();
    void sessionWaitsForAPortNotThereYet();
    void sessionPlaysTheHostsOwnDevice();
    void sessionReportsWhatTheParserHeldAtTheClose();
    void sessionSaysWhyItDidNotOpen();
    void hostHandsOutEventsInBatches();
    void hostHoldsOneCopyOfTheLibrary_data();
    void hostHoldsOneCopyOfTheLibrary();
    void loadedLibraryIsTheOnlyCopy();
};

void TestHostCore::inboxHoldsWorkersBackWhenFull()
{
    // A scanner or parser that finds the inbox full waits until the host
    // takes what is there, so nothing is dropped and nothing grows without
    // end; at the end stopWaiting lets a waiting worker go.
    constexpr int Capacity = 1000;
    CWorkerInbox inbox(CWorkerInbox::WhenFull::Wait, Capacity);
    std::atomic<int> pushed {0};
    std::thread worker([&] {
        for (int i = 0; i < Capacity + 10; ++i) {
            SComFrame frame {};
            frame.m_words[0] = static_cast<quint16>(i);
            inbox.takeFrame(frame);
            ++pushed;
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(pushed.load(), Capacity, 10000);
    const QVector<SHostEvent> first = inbox.take();
    QCOMPARE(first.size(), Capacity);
    QTRY_COMPARE_WITH_TIMEOUT(pushed.load(), Capacity + 10, 10000);
    worker.join();
    const QVector<SHostEvent> rest = inbox.take();
    QCOMPARE(rest.size(), 10);
    QCOMPARE(rest.last().frame.m_words[0], quint16(Capacity + 9));

    for (int i = 0; i < Capacity; ++i)
        inbox.takeFrame(SComFrame {});
    // A read goes in full or not (the library bounds the reads that wait),
    // and is counted as waiting until it is taken.
    inbox.takeBytes(QByteArray(100, 'x'));
    QCOMPARE(inbox.readBytesWaiting(), qint64(100));
    std::atomic<bool> done {false};
    std::thread waiting([&] {
        inbox.takePacket(SPacketHeader {1, 0}, nullptr);
        done = true;
    });
    inbox.stopWaiting();
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    waiting.join();
    QCOMPARE(inbox.take().size(), Capacity + 2);
    QCOMPARE(inbox.readBytesWaiting(), qint64(0));
}

namespace {

// Events numbered in the order pushed, whatever their kind: a frame carries
// its number in its first two words, a packet and a read in their first
// four bytes (a read has `readSize` bytes in all).
void pushNumbered(CWorkerInbox &inbox, char kind, int number, int readSize = 4)
{
    // At least four bytes whatever readSize says, because the number written on the next line
    // takes four.
    QByteArray numbered(qMax(4, readSize), '\0');
    qToBigEndian<qint32>(number, numbered.data());
    switch (kind) {
    case 'f': {
        SComFrame frame {};
        // The number is split over two 16-bit words, the low half first: 70000 becomes 4464 and 1,
        // since 65536 + 4464 = 70000. One word would not do, as a test here numbers up to 199999.
        frame.m_words[0] = static_cast<quint16>(number);
        frame.m_words[1] = static_cast<quint16>(number >> 16);
        inbox.takeFrame(frame);
        break;
    }
    case 'p':
        // A packet's payload is the four number bytes alone, even when readSize is larger: the
        // header gives its length as 4.
        inbox.takePacket({0x0101, 4}, reinterpret_cast<const quint8 *>(numbered.constData()));
        break;
    default:
        inbox.takeBytes(numbered);
        break;
    }
}

// The inverse of pushNumbered, and meant for its events only: anything but a frame must hold at
// least four bytes.
int numberOf(const SHostEvent &event)
{
    if (event.kind == SHostEvent::Kind::FrameIn)
        return event.frame.m_words[0] | event.frame.m_words[1] << 16;
    return qFromBigEndian<qint32>(event.bytes.constData());
}

} // namespace

void TestHostCore::inboxThinsOutAndKeepsTheNewest_data()
{
    QTest::addColumn<QString>("mix"); // the kinds pushed, over and over: frame, packet, read
    QTest::addColumn<int>("capacity");
    // 40 * 1024 pushes into 1024 places fill the inbox forty times over, so most of what is pushed
    // has to go.
    QTest::addColumn<int>("pushes");
    QTest::addColumn<int>("readSize"); // bytes of each read; the room holds 32 KiB

    // The simulated device as fast as the line takes: about four frames to
    // a packet, and a read every few hundred items.
    QTest::newRow("frame-heavy") << "ffffpffffpffffpffffr" << 1024 << 40 * 1024 << 4;
    QTest::newRow("packet-heavy") << "fpppp" << 1024 << 40 * 1024 << 4;
    QTest::newRow("a frame in ten") << "fppppppppp" << 1024 << 40 * 1024 << 4;
    // One event more than fits: the smallest case in which something has to be dropped.
    QTest::newRow("just past the capacity") << "fffp" << 1024 << 1025 << 4;
    // Eight reads of 4096 bytes fill the 32 KiB. With one read in six events, that happens after
    // about 48 events, long before the 1024 places are used up.
    QTest::newRow("reads fill the bytes first") << "ffrffp" << 1024 << 40 * 1024 << 4096;
    // With a capacity below 4, the checks on how many frames survive are skipped; order, totals
    // and the newest event are still checked.
    QTest::newRow("nothing to thin: the oldest goes") << "fp" << 2 << 9 << 4;
}

void TestHostCore::inboxThinsOutAndKeepsTheNewest()
{
    QFETCH(QString, mix);
    QFETCH(int, capacity);
    QFETCH(int, pushes);
    QFETCH(int, readSize);

    CWorkerInbox inbox(CWorkerInbox::WhenFull::Thin, capacity, 32 * 1024);
    int pushedFrames = 0, pushedPackets = 0, pushedReads = 0;
    int newestFrame = -1;
    for (int i = 0; i < pushes; ++i) {
        // The mix is repeated from its start for as long as there are pushes: with "fffp", pushes
        // 0, 1 and 2 are frames, 3 is a packet and 4 is a frame again.
        const char kind = mix.at(i % mix.size()).toLatin1();
        pushNumbered(inbox, kind, i, readSize);
        if (kind == 'f')
            newestFrame = i;
        (kind == 'f' ? pushedFrames : kind == 'p' ? pushedPackets : pushedReads)++;
    }
    const QVector<SHostEvent> taken = inbox.take();
    int takenFrames = 0, takenPackets = 0, takenReads = 0, takenReadBytes = 0;
    int last = -1;
    bool ordered = true;
    bool newestFrameTaken = false;
    for (const SHostEvent &event : taken) {
        const int number = numberOf(event);
        // Strictly rising, not consecutive: thinning may leave gaps in the numbers, but a repeated
        // or swapped event fails the check.
        ordered = ordered && number > last;
        last = number;
        switch (event.kind) {
        case SHostEvent::Kind::FrameIn:
            ++takenFrames;
            newestFrameTaken = newestFrameTaken || number == newestFrame;
            break;
        case SHostEvent::Kind::PacketIn:
            ++takenPackets;
            break;
        default:
            ++takenReads;
            takenReadBytes += event.bytes.size();
            break;
        }
    }
    const CWorkerInbox::Dropped dropped = inbox.dropped();
    // Built before the checks, so that whichever of them fails can show all nine numbers at once.
    const QString counts =
        QStringLiteral("taken %1 frames, %2 packets, %3 reads; dropped %4, %5, %6; pushed %7, %8, %9")
            .arg(takenFrames)
            .arg(takenPackets)
            .arg(takenReads)
            .arg(dropped.frames)
            .arg(dropped.packets)
            .arg(dropped.reads)
            .arg(pushedFrames)
            .arg(pushedPackets)
            .arg(pushedReads);
    QVERIFY2(taken.size() <= capacity && takenReadBytes <= inbox.byteCapacity(), qPrintable(counts));
    QVERIFY2(ordered, "the events taken are not in the order pushed");
    // Checked kind by kind, so that a frame wrongly counted as a dropped packet cannot cancel out
    // in a common sum.
    QVERIFY2(takenFrames + dropped.frames == pushedFrames && takenPackets + dropped.packets == pushedPackets
                 && takenReads + dropped.reads == pushedReads,
             qPrintable(counts));
    // Each read pushed in a row has the same size, with the same minimum of four bytes as in
    // pushNumbered, so the dropped bytes follow from the number of dropped reads.
    QCOMPARE(dropped.readBytes, qint64(dropped.reads) * qMax(4, readSize));
    // The newest event always survives: the incoming one is never dropped.
    QCOMPARE(last, pushes - 1);
    if (capacity >= 4) {
        QVERIFY2(newestFrameTaken, qPrintable(counts));
        // Frames keep at least a quarter of the places, or all of them survive if fewer came. Take
        // the row with a frame in ten: the newest 1024 events hold only about 102 frames, so an
        // inbox that simply dropped the oldest would miss the 256 asked for here.
        QVERIFY2(takenFrames >= capacity / 4 || takenFrames == pushedFrames, qPrintable(counts));
    }
}

void TestHostCore::inboxLosesNothingItDoesNotCount()
{
    // A scanner thread that never waits for the taker, which takes slowly.
    CWorkerInbox inbox(CWorkerInbox::WhenFull::Thin, 1000);
    constexpr int Frames = 200000;
    std::atomic<bool> done {false};
    std::thread scanner([&] {
        // Every fifth event is a packet, which makes 160000 frames and 40000 packets, all numbered
        // in one common sequence.
        for (int i = 0; i < Frames; ++i)
            pushNumbered(inbox, i % 5 == 4 ? 'p' : 'f', i);
        done = true;
    });
    qint64 taken = 0;
    // Kept outside the loop, so the order is checked across batches too and not just within each.
    int last = -1;
    bool ordered = true;
    // It goes on until the scanner is done and each event has been taken or counted as dropped.
    // Watching done alone could leave behind what was pushed after the last take.
    while (!done || taken + inbox.dropped().frames + inbox.dropped().packets < Frames) {
        const QVector<SHostEvent> events = inbox.take();
        for (const SHostEvent &event : events) {
            const int number = numberOf(event);
            ordered = ordered && number > last;
            last = number;
        }
        taken += events.size();
        // A host thread that falls behind: the scanner fills the inbox
        // meanwhile. The pause is the host's stall under test.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    scanner.join();
    QVERIFY(ordered);
    QCOMPARE(taken + inbox.dropped().frames + inbox.dropped().packets, qint64(Frames));
    // Shows that the inbox really overflowed. Without a drop, the sum above would hold trivially
    // and the test would say nothing about thinning.
    QVERIFY(inbox.dropped().frames > 0);
    QCOMPARE(last, Frames - 1);
}

void TestHostCore::runningCountsGoOnAcrossClosesAndWraps_data()
{
    QTest::addColumn<QVector<int>>("counts"); // as the tool reports them
    QTest::addColumn<qint64>("total");
    QTest::newRow("one run") << QVector<int> {1, 2, 3} << qint64(3);
    // The step from 3 down to 1 marks a new run, so its counts are added to the 3 already there: 3
    // + 2 = 5.
    QTest::newRow("closed and opened again") << QVector<int> {1, 2, 3, 1, 2} << qint64(5);
    // The tool's count is an int that wraps. INT_MIN follows INT_MAX as the next count and must
    // not be taken for a new run, so INT_MIN + 1 stands for INT_MAX + 2. The ll suffix makes the
    // expected sum 64 bits wide.
    QTest::newRow("past 2^31") << QVector<int> {INT_MAX - 1, INT_MAX, INT_MIN, INT_MIN + 1} << qint64(INT_MAX + 2ll);
    // INT_MIN brings the total to INT_MAX + 1; the 1 after it begins a new run and adds one more.
    QTest::newRow("a new run after the wrap") << QVector<int> {INT_MAX, INT_MIN, 1} << qint64(INT_MAX + 2ll);
}

void TestHostCore::runningCountsGoOnAcrossClosesAndWraps()
{
    QFETCH(QVector<int>, counts);
    QFETCH(qint64, total);
    // A run whose first count here is c had counted c already.
    CRunningCount count;
    for (int num : counts)
        count.add(num);
    QCOMPARE(count.total(), total);
}

void TestHostCore::sendCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("sends"); // empty: refused

    // Seven zeros, for the words after the first: a frame has eight, and those the command leaves
    // out are expected as 0.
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
    // The digits are lower case already, so the 100000 bytes they stand for are written back as
    // the same text.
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
    // The field is read as ten, not as octal eight; of the prefixes, 0x alone changes the base.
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
    // 1038 bytes, at two digits each, is the longest payload accepted; the next row has one byte
    // more and is refused.
    QTest::newRow("packet, largest payload")
        << "packet 1:" + QString(2 * 1038, QLatin1Char('0')) << "packet 0001 " + QString(2 * 1038, QLatin1Char('0'));
    QTest::newRow("packet, payload too long") << "packet 1:" + QString(2 * 1039, QLatin1Char('0')) << "";
    QTest::newRow("text with C escapes") << "text AT\\r\\n"
                                         << "text 41540d0a";
    // The C++ source doubles each backslash. The numeric forms are the ones to watch: \0 gives 00,
    // octal \101 and hex \x41 both give 41, and \x4, with a single digit, gives 04.
    QTest::newRow("text, every escape") << "text \\a\\b\\e\\f\\t\\v\\\\\\\"\\'\\?\\0\\101\\x41\\x4"
                                        << "text 07081b0c090b5c22273f00414104";
    // One blank separates the word from the text and is dropped. The rest is kept as typed: one
    // blank before the a, one between the letters and two at the end.
    QTest::newRow("text keeps its blanks") << "text  a b  "
                                           << "text 2061206220"
                                              "20";
    QTest::newRow("text as UTF-8") << QStringLiteral("text \u00e9") << "text c3a9";
    QTest::newRow("text, an unknown escape") << "text \\q"
                                             << "";
    QTest::newRow("text, an escape cut short") << "text a\\"
                                               << "";
    // Octal 400 is 256, one more than a byte holds; it is refused rather than cut down to 0.
    QTest::newRow("text, octal above 377") << "text \\400"
                                           << "";
    QTest::newRow("text, nothing") << "text"
                                   << "";
    // Uses this source file as a file sure to exist, so the path the compiler recorded must still
    // lead to it when the test runs.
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

void TestHostCore::sendCommands()
{
    QFETCH(QString, line);
    QFETCH(QString, sends);

    SSendCommand command;
    QString error;
    const bool parsed = parseSendLine(line, &command, &error);
    // An empty expectation means refusal, so this checks both ways: a bad line that parses fails
    // the test just as a good line that is refused does. A refusal must also come with a reason.
    QCOMPARE(parsed, !sends.isEmpty());
    if (parsed)
        QCOMPARE(describe(command), sends);
    else
        QVERIFY(!error.isEmpty());
}

void TestHostCore::sendFilesSayWhyNot_data()
{
    QTest::addColumn<QString>("path"); // FIFO: a named pipe of the test's own
    QTest::addColumn<QString>("reason"); // how the reason starts, after the quoted path
    QTest::newRow("not there") << "/nonexistent/file"
                               << "there is no file";
    QTest::newRow("a folder") << "/"
                              << "is a folder";
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "is not a regular file but a pipe or a device";
    QTest::newRow("a named pipe") << "FIFO"
                                  << "is not a regular file but a pipe or a device";
    QTest::newRow("/proc/self/status") << "/proc/self/status"
                                       << "the size of";
}

void TestHostCore::sendFilesSayWhyNot()
{
    // Each sent as far as its size says: none would, and a pipe with no one
    // writing would hold the run.
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    if (path == "FIFO") {
#ifdef Q_OS_UNIX
        path = dir.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
        QSKIP("no named pipes in the file system here");
#endif
    } else if (path.startsWith("/dev") || path.startsWith("/proc")) {
        if (!QFileInfo::exists(path))
            QSKIP("this system has no such file");
    }
    SSendCommand command;
    QString error;
    QVERIFY(!parseSendLine("file " + path, &command, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestHostCore::hexRowsShowThePrintableBytes()
{
    // Twenty bytes, four more than a row holds, so the second row is short and must be padded for
    // its text column to line up. 7F and 80 lie on either side of the end of ASCII, and both show
    // as dots.
    const QByteArray bytes = QByteArray("AT\r\n") + QByteArray::fromHex("CA0100147F80") + QByteArray("0123456789");
    const QStringList rows = EventFormat::hexRows(bytes);
    QCOMPARE(rows, (QStringList {"41 54 0D 0A CA 01 00 14 7F 80 30 31 32 33 34 35  |AT........012345|",
                                 "36 37 38 39                                      |6789|"}));
    QVERIFY(EventFormat::hexRows(QByteArray()).isEmpty());

    // The rows as the monitor writes them, straight into bytes.
    QByteArray written;
    EventFormat::appendHexRows(bytes, "first ", "next ", written);
    // The first row gets one prefix and the rows after it the other. A line break stands between
    // rows but not after the last, so ending the line is left to the caller.
    QCOMPARE(written, ("first " + rows.at(0) + "\nnext " + rows.at(1)).toLatin1());
}

void TestHostCore::fastTextIsTheText()
{
    // Frames and packets come by the million a second and are written
    // straight into bytes: the same text as the general form.
    SHostEvent frame = SHostEvent::now(SHostEvent::Kind::FrameIn);
    frame.frame.m_data0 = 0xAB;
    // Multiples of 0x1234, so that all eight words differ and a swapped or repeated word shows.
    // The largest, 0x91A0, still fits into 16 bits.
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
        // Starts with a byte in it, to show that the function appends to what is there and does
        // not overwrite it.
        QByteArray fast("x");
        EventFormat::appendTextWithoutTime(event, fast);
        QCOMPARE(fast, "x" + EventFormat::textWithoutTime(event).toUtf8());
    }
    // The previous time lies 1500 ms back, which gives the Delta style a difference to print that
    // is not zero.
    const qint64 timeMs = frame.timeMs;
    for (auto style : {EventFormat::Timestamp::None, EventFormat::Timestamp::Time, EventFormat::Timestamp::DateTime,
                       EventFormat::Timestamp::Delta})
        QCOMPARE(EventFormat::timestampBytes(style, timeMs, timeMs - 1500),
                 EventFormat::timestamp(style, timeMs, timeMs - 1500).toLatin1());
}

void TestHostCore::controlLinesChangedReadsAsItChanged()
{
    // The device raised CTS and dropped DCD; DTR and RTS are the host's.
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::LinesChanged);
    const int lines = IKestrixLine::Dtr | IKestrixLine::Rts | IKestrixLine::Cts;
    event.count = lines | (IKestrixLine::Cts | IKestrixLine::Dcd) << SHostEvent::LinesChangedShift;
    QCOMPARE(EventFormat::textWithoutTime(event),
             QStringLiteral("lines    CTS rose, DCD fell: DTR on, RTS on, CTS on, DSR off, DCD off, RI off"));
    const QJsonObject json = QJsonDocument::fromJson(EventFormat::json(event).toUtf8()).object();
    QCOMPARE(json.value("event").toString(), QStringLiteral("lines"));
    QCOMPARE(json.value("changed").toArray(), (QJsonArray {"cts", "dcd"}));
    for (const char *on : {"dtr", "rts", "cts"})
        QCOMPARE(json.value(QLatin1String(on)), QJsonValue(true));
    for (const char *off : {"dsr", "dcd", "ri"})
        QCOMPARE(json.value(QLatin1String(off)), QJsonValue(false));
    QCOMPARE(EventFormat::topic(event.kind), EventFormat::Topic::State);
}

void TestHostCore::timestamps_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<qint64>("previousMs");
    QTest::addColumn<QString>("pattern");
    using Style = EventFormat::Timestamp;
    // The patterns fix the form and not the digits of the clock styles, so the result does not
    // hang on the time zone of the machine.
    QTest::newRow("none") << int(Style::None) << qint64(0) << "^$";
    QTest::newRow("time of day") << int(Style::Time) << qint64(0) << "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$";
    QTest::newRow("date and time") << int(Style::DateTime) << qint64(0)
                                   << "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$";
    // A previous time of 0 means that there is no earlier event: the difference is shown as zero,
    // not as the seconds since 1970.
    QTest::newRow("delta, the first") << int(Style::Delta) << qint64(0) << "^   \\+0\\.000$";
    QTest::newRow("delta") << int(Style::Delta) << qint64(1700000000000 - 1250) << "^   \\+1\\.250$";
}

void TestHostCore::timestamps()
{
    QFETCH(int, style);
    QFETCH(qint64, previousMs);
    QFETCH(QString, pattern);
    const QString stamp = EventFormat::timestamp(static_cast<EventFormat::Timestamp>(style), 1700000000000, previousMs);
    QVERIFY2(QRegularExpression(pattern).match(stamp).hasMatch(), qPrintable(stamp));
}

void TestHostCore::csvRowOfAFrame()
{
    SHostEvent frame = SHostEvent::now(SHostEvent::Kind::FrameIn);
    frame.frame.m_data0 = 17;
    for (int i = 0; i < 8; ++i)
        frame.frame.m_words[i] = static_cast<quint16>(1000 * i + 1);
    QCOMPARE(EventFormat::csvHeader(), QStringLiteral("time,data0,w1,w2,w3,w4,w5,w6,w7,w8"));
    const QString row = EventFormat::csvRow(frame);
    QVERIFY2(row.endsWith(QLatin1String(",17,1,1001,2001,3001,4001,5001,6001,7001")), qPrintable(row));
    // Read back, the time column must give the event's own time to the millisecond, so writing the
    // row loses nothing of it.
    QCOMPARE(QDateTime::fromString(row.section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs).toMSecsSinceEpoch(),
             frame.timeMs);
}

void TestHostCore::portDescriptions_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<QString>("text");
    QTest::newRow("a USB adapter") << "USB Serial" << 0x0403 << "/dev/ttyUSB0  USB Serial, FTDI, A1B2, USB 0403:6001";
    QTest::newRow("no USB ids") << "USB Serial" << -1 << "/dev/ttyUSB0  USB Serial, FTDI, A1B2";
    // The escape character becomes a question mark, so a device's name cannot send commands to the
    // terminal it is listed on. The harmless characters after it stay.
    QTest::newRow("control characters from the device")
        << "USB\x1b[2J Serial" << -1 << "/dev/ttyUSB0  USB?[2J Serial, FTDI, A1B2";
}

void TestHostCore::portDescriptions()
{
    // --list: what the system says of each port, safe to print, or as JSON.
    QFETCH(QString, description);
    QFETCH(int, vendorId);
    QFETCH(QString, text);
    const PortPresence::SPortDescription port {QStringLiteral("/dev/ttyUSB0"), description, QStringLiteral("FTDI"),
                                               QStringLiteral("A1B2"),         vendorId,    vendorId < 0 ? -1 : 0x6001};
    QCOMPARE(PortPresence::text(port), text);
    // Unlike the text form, the JSON must give the description back unchanged, control characters
    // included, since it is meant for programs.
    const QJsonObject json = QJsonDocument::fromJson(PortPresence::json(port).toUtf8()).object();
    QCOMPARE(json.value("port").toString(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(json.value("description").toString(), description);
    QCOMPARE(json.value("manufacturer").toString(), QStringLiteral("FTDI"));
    QCOMPARE(json.value("serialNumber").toString(), QStringLiteral("A1B2"));
    // An unknown id, -1 here, is left out of the JSON altogether. For the product id below,
    // toInt(-1) gives -1 when the key is missing.
    QCOMPARE(json.contains("vendorId"), vendorId >= 0);
    QCOMPARE(json.value("productId").toInt(-1), vendorId < 0 ? -1 : 0x6001);
}

#ifndef KESTRIX_LIBRARY_FILE
// QSKIP returns from the test that uses it. The bodies are under #ifdef as well, because the
// device types they name are not declared in such a build.
#define KESTRIX_NEEDS_PTY QSKIP("the session's rows need pseudo-terminals")
#else
#define KESTRIX_NEEDS_PTY
#endif

void TestHostCore::sessionLosesAndReopensAPort_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("reconnect") << true;
    QTest::newRow("no reconnect") << false;
}

void TestHostCore::sessionLosesAndReopensAPort()
{
    KESTRIX_NEEDS_PTY;
#ifdef KESTRIX_LIBRARY_FILE
    // The port is a link, as udev or socat keep one: the device comes back
    // under the same name on another pseudo-terminal.
    QFETCH(bool, reconnect);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyKESTRIX"));
    auto first = std::make_unique<CSimulatedDevice>();
    QVERIFY(QFile::link(first->portName(), link));
    SessionRig rig;
    QVERIFY(rig.loaded);
    rig.session.setReconnect(reconnect);
    QString error;
    QVERIFY2(rig.session.open(link, 115200, CHostSession::IfAbsent::Fail, &error), qPrintable(error));
    // Checked with no wait in between: the port is open and the event reported by the time open()
    // returns. The event names the link, not the pseudo-terminal behind it.
    QCOMPARE(rig.session.state(), CHostSession::State::Open);
    QCOMPARE(rig.seen.kinds(), QVector<SHostEvent::Kind> {SHostEvent::Kind::Opened});
    QCOMPARE(rig.seen.events.first().port, link);
    QCOMPARE(rig.seen.events.first().baudRate, 115200);
    first->start();
    // Waits for a first frame, so that the loss hits a connection known to carry data.
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.counts().framesIn > 0, DeviceTimeoutMs);

    first->unplug();
    // The link goes with the device, as udev removes it: left behind, it
    // would name the next pseudo-terminal made, another test's perhaps.
    QVERIFY(QFile::remove(link));
    QTRY_COMPARE_WITH_TIMEOUT(rig.seen.events.size(), 2, DeviceTimeoutMs);
    const SHostEvent lost = rig.seen.events.last();
    QCOMPARE(lost.kind, SHostEvent::Kind::Lost);
    QCOMPARE(lost.port, link);
    // The note about waiting must appear exactly when reconnecting is on: the comparison fails if
    // it is missing then, and also if it is there without it.
    QCOMPARE(lost.text.endsWith(QLatin1String("; waiting for it to come back")), reconnect);
    QCOMPARE(rig.session.state(), reconnect ? CHostSession::State::WaitingForPort : CHostSession::State::Closed);
    QVERIFY(!rig.host.isOpen());
    // What came before the loss was reported before it.
    QCOMPARE(rig.host.counts().framesIn, rig.host.counts().framesCountedByTool);

    CSimulatedDevice second;
    QVERIFY(QFile::link(second.portName(), link));
    second.start();
    if (!reconnect) {
        // Looked at for a few of the watch's rounds: nothing opens it again.
        QTest::qWait(4 * CHostSession::WatchIntervalMs);
        // Still just Opened and Lost, although a working device has been back under the same name
        // for four rounds of the watch.
        QCOMPARE(rig.seen.events.size(), 2);
        QCOMPARE(rig.session.state(), CHostSession::State::Closed);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), CHostSession::State::Open, DeviceTimeoutMs);
    QCOMPARE(rig.seen.events.last().kind, SHostEvent::Kind::Reopened);
    // The count goes on from the first connection, so it is compared with its value now and not
    // with zero: only new frames show that the reopened port carries data.
    const qint64 before = rig.host.counts().framesIn;
    QTRY_VERIFY_WITH_TIMEOUT(rig.host.counts().framesIn > before, DeviceTimeoutMs);
    rig.session.close();
    QCOMPARE(rig.session.state(), CHostSession::State::Closed);
    // Opened, Lost and Reopened: a close the host asks for is not reported as an event.
    QCOMPARE(rig.seen.events.size(), 3);
#endif
}

void TestHostCore::sessionWaitsForAPortNotThereYet()
{
    KESTRIX_NEEDS_PTY;
#ifdef KESTRIX_LIBRARY_FILE
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyLATER"));
    SessionRig rig;
    QVERIFY(rig.loaded);
    QString error;
    // With IfAbsent::Wait a missing port is no failure: open() returns true, and the state tells
    // whether the port is open or awaited.
    QVERIFY2(rig.session.open(link, 115200, CHostSession::IfAbsent::Wait, &error), qPrintable(error));
    QCOMPARE(rig.session.state(), CHostSession::State::WaitingForPort);
    QCOMPARE(rig.seen.kinds(), QVector<SHostEvent::Kind> {SHostEvent::Kind::Info});
    QCOMPARE(rig.seen.events.first().text, QStringLiteral("waiting for %1 to appear").arg(link));

    // The device is never started here: for the session to open the port, the link to it is
    // enough.
    CSimulatedDevice device;
    QVERIFY(QFile::link(device.portName(), link));
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.state(), CHostSession::State::Open, DeviceTimeoutMs);
    // Its first opening, not a reopening.
    QCOMPARE(rig.seen.kinds(), (QVector<SHostEvent::Kind> {SHostEvent::Kind::Info, SHostEvent::Kind::Opened}));
    QVERIFY(rig.host.isOpen());

    // Closed while waiting, it waits no more.
    QVERIFY(QFile::remove(link));
    // The link was removed just before, so this open() finds no port. It comes back only after
    // close(), when a watch still running would open it.
    QVERIFY(rig.session.open(link, 115200, CHostSession::IfAbsent::Wait, &error));
    rig.session.close();
    QVERIFY(QFile::link(device.portName(), link));
    QTest::qWait(4 * CHostSession::WatchIntervalMs);
    QCOMPARE(rig.session.state(), CHostSession::State::Closed);
    QVERIFY(!rig.host.isOpen());
#endif
}

void TestHostCore::sessionPlaysTheHostsOwnDevice()
{
    KESTRIX_NEEDS_PTY;
#ifdef KESTRIX_LIBRARY_FILE
    SessionRig rig;
    QVERIFY(rig.loaded);
    int made = 0;
    // Counts its calls, which is how the test tells a device made anew from one used again.
    rig.session.setDeviceMaker([&](QString *) -> std::unique_ptr<ISessionDevice> {
        ++made;
        return std::make_unique<PlayedDevice>(rig.host);
    });
    QVERIFY(rig.session.canPlayDevice());

    // Made ahead, for its port's name: open() takes that one.
    QString error;
    QVERIFY2(rig.session.makeDevice(&error), qPrintable(error));
    auto *device = static_cast<PlayedDevice *>(rig.session.device());
    QCOMPARE(device->starts, 0);
    // An empty port name asks for the host's own device. The one made ahead must be used: made
    // stays at 1 and the pointer is the same.
    QVERIFY2(rig.session.open(QString(), 115200, CHostSession::IfAbsent::Fail, &error), qPrintable(error));
    QCOMPARE(made, 1);
    QCOMPARE(rig.session.device(), device);
    QCOMPARE(rig.session.portName(), device->portName());
    QCOMPARE(rig.seen.events.first().port, device->portName());
    QCOMPARE(device->starts, 1);
    QVERIFY(device->startedOnOpenPort);

    // What the device sent before the close is all reported by its end.
    QTRY_VERIFY_WITH_TIMEOUT(device->counts().framesSent >= 50, DeviceTimeoutMs);
    // The stream has to stand still first, or the device's totals would move on while they are
    // compared with the host's.
    device->pause();
    int framesReported = 0;
    connect(&rig.host, &CKestrixHost::hostEvent, this,
            [&](const SHostEvent &event) { framesReported += event.kind == SHostEvent::Kind::FrameIn ? 1 : 0; });
    // Nothing between the connect and this line runs the event loop, so the frames reported up to
    // here and those counted by the lambda meet without a gap or an overlap.
    const qint64 before = rig.host.counts().framesIn;
    // Waits for the tool's own count, which says that the frames were found, not that the host has
    // reported them all. What is still queued must come out during close().
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.counts().framesCountedByTool, qint64(device->counts().goodFramesSent()),
                              DeviceTimeoutMs);
    rig.session.close();
    QCOMPARE(rig.host.counts().framesIn, qint64(device->counts().goodFramesSent()));
    QCOMPARE(before + framesReported, rig.host.counts().framesIn);
    QVERIFY(device->stops >= 1);
    QCOMPARE(rig.session.device(), device); // its counts stay readable

    // Opened again, it is a new device: the old one's stream has ended.
    QVERIFY2(rig.session.open(QString(), 115200, CHostSession::IfAbsent::Fail, &error), qPrintable(error));
    // From here on the test asks the session for its device again and leaves the old pointer
    // alone, as a second device has taken the first one's place.
    QCOMPARE(made, 2);
    QVERIFY(rig.session.device() != nullptr);
    QCOMPARE(static_cast<PlayedDevice *>(rig.session.device())->starts, 1);
    rig.session.close();
#endif
}

void TestHostCore::sessionReportsWhatTheParserHeldAtTheClose()
{
    KESTRIX_NEEDS_PTY;
#ifdef KESTRIX_LIBRARY_FILE
    // The host is far behind (an inbox of a few events, which holds the
    // workers back) and the session closes while the packet parser still
    // has bytes in hand: every packet in the bytes read is reported all the
    // same, after the close, once the parser gets to it.
    constexpr int Packets = 400;
    // Room for eight events against 400 packets sent: the workers soon have to wait.
    SessionRig rig(8);
    QVERIFY(rig.loaded);
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    QString error;
    QVERIFY2(rig.session.open(device.portName(), 115200, CHostSession::IfAbsent::Fail, &error), qPrintable(error));
    const QByteArray payload(16, '\x5a');
    const QByteArray packet =
        buildPacket({0x0101, quint16(payload.size())}, reinterpret_cast<const quint8 *>(payload.constData()));
    QVERIFY(device.write(packet.repeated(Packets)));
    // This thread takes nothing from the inbox until the close: the parser
    // soon waits for room with packets in hand.
    QVERIFY(waitUntil([&] { return rig.host.parserBacklog() > 0; }));
    rig.session.close();
    // The close may come before all 400 packets are read, so the target is worked out from the
    // bytes that were: the division drops a packet cut off at the end. Asking for bytesIn above 0
    // is needed, as otherwise 0 packets of 0 bytes would pass.
    QTRY_VERIFY2_WITH_TIMEOUT(rig.host.counts().bytesIn > 0
                                  && rig.host.counts().packetsIn == rig.host.counts().bytesIn / packet.size(),
                              qPrintable(QStringLiteral("%1 packets reported of %2 bytes read")
                                             .arg(rig.host.counts().packetsIn)
                                             .arg(rig.host.counts().bytesIn)),
                              DeviceTimeoutMs);
#endif
}

void TestHostCore::sessionSaysWhyItDidNotOpen()
{
    KESTRIX_NEEDS_PTY;
#ifdef KESTRIX_LIBRARY_FILE
    SessionRig rig;
    QVERIFY(rig.loaded);
    QString error;
    QVERIFY(!rig.session.open(QStringLiteral("/nonexistent/ttyKX"), 115200, CHostSession::IfAbsent::Fail, &error));
    // Only the beginning is compared, since what follows the colon is the reason the opening
    // failed, which may be worded differently from system to system.
    QVERIFY2(error.startsWith(QLatin1String("cannot open the port /nonexistent/ttyKX at 115200 baud: ")),
             qPrintable(error));
    QCOMPARE(rig.session.state(), CHostSession::State::Closed);

    // No device of the host's own, or one that cannot be played here.
    QVERIFY(!rig.session.canPlayDevice());
    QVERIFY(!rig.session.open(QString(), 115200, CHostSession::IfAbsent::Fail, &error));
    QCOMPARE(error, QStringLiteral("there is no built-in device here: name a port"));
    // A maker that cannot make a device returns null and leaves the reason in its argument; open()
    // must pass on that reason word for word.
    rig.session.setDeviceMaker([](QString *why) -> std::unique_ptr<ISessionDevice> {
        *why = QStringLiteral("no pseudo-terminals today");
        return nullptr;
    });
    QVERIFY(!rig.session.open(QString(), 115200, CHostSession::IfAbsent::Fail, &error));
    QCOMPARE(error, QStringLiteral("no pseudo-terminals today"));
    QCOMPARE(rig.session.device(), nullptr);
    // None of the three failed attempts is reported as an event: the caller learns of them from
    // the result and the error text.
    QVERIFY(rig.seen.events.isEmpty());
#endif
}

// Runs the tests with an application object but no GUI, so no display is needed, while the timers
// and queued signals that the session tests rely on still work.
QTEST_GUILESS_MAIN(TestHostCore)
#include "tst_hostcore.moc"

void TestHostCore::hostHandsOutEventsInBatches()
{
    KESTRIX_NEEDS_PTY;
#ifdef KESTRIX_LIBRARY_FILE
    // Frames that wait in the inbox together go out in batches of at most
    // BatchEvents, counted by the time their batch arrives; the events one
    // at a time are the same events in the same order, and what the host
    // sends itself comes in a batch of its own.
    constexpr int Frames = 5000;
    // Made before the host, which may hand out events until it goes.
    QVector<int> batchSizes;
    QVector<SHostEvent> inBatches, oneByOne;
    bool countedOnArrival = true;
    SessionRig rig;
    QVERIFY(rig.loaded);
    connect(&rig.host, &CKestrixHost::hostEvents, this, [&](const CHostEventBatch &batch) {
        batchSizes.append(batch.size());
        for (const SHostEvent &event : batch)
            inBatches.append(event);
        const auto frames = std::count_if(inBatches.begin(), inBatches.end(), [](const SHostEvent &event) {
            return event.kind == SHostEvent::Kind::FrameIn;
        });
        countedOnArrival = countedOnArrival && rig.host.counts().framesIn == frames;
    });
    connect(&rig.host, &CKestrixHost::hostEvent, this, [&](const SHostEvent &event) { oneByOne.append(event); });
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    QString error;
    QVERIFY2(rig.session.open(device.portName(), 115200, CHostSession::IfAbsent::Fail, &error), qPrintable(error));

    QByteArray stream;
    for (int i = 0; i < Frames; ++i)
        stream += FrameBytes::frame(static_cast<quint8>(i));
    QVERIFY(device.write(stream));
    // This thread hands nothing out meanwhile: all but the last frame at
    // most wait in the inbox together.
    QVERIFY(waitUntil([&] { return rig.host.pipeline().framesFound == Frames; }, DeviceTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.counts().framesIn, qint64(Frames), DeviceTimeoutMs);
    const int batchesBeforeSend = batchSizes.size();
    SSendCommand sent;
    sent.kind = SSendCommand::Kind::Frame;
    QVERIFY(rig.host.send(sent));

    QVERIFY(countedOnArrival);
    QCOMPARE(*std::max_element(batchSizes.begin(), batchSizes.end()), CKestrixHost::BatchEvents);
    QCOMPARE(batchSizes.size(), batchesBeforeSend + 1);
    QCOMPARE(batchSizes.last(), 1);
    QCOMPARE(inBatches.size(), oneByOne.size());
    int frame = 0;
    for (int i = 0; i < inBatches.size(); ++i) {
        QCOMPARE(inBatches[i].kind, oneByOne[i].kind);
        QCOMPARE(inBatches[i].timeMs, oneByOne[i].timeMs);
        if (inBatches[i].kind == SHostEvent::Kind::FrameIn) {
            QCOMPARE(inBatches[i].frame.m_data0, static_cast<quint8>(frame));
            QCOMPARE(oneByOne[i].frame.m_data0, static_cast<quint8>(frame));
            ++frame;
        }
    }
    QCOMPARE(frame, Frames);
    QCOMPARE(inBatches.last().kind, SHostEvent::Kind::FrameOut);
    rig.session.close();
#endif
}

namespace {

// Set for loadedLibraryIsTheOnlyCopy in the process of its own that
// hostHoldsOneCopyOfTheLibrary starts: the library it loads.
constexpr char OneCopyLibrary[] = "KESTRIX_TEST_ONE_COPY";

} // namespace

void TestHostCore::hostHoldsOneCopyOfTheLibrary_data()
{
    QTest::addColumn<bool>("renamed");
    QTest::newRow("the build's library") << false;
    QTest::newRow("a copy under another name") << true;
}

void TestHostCore::hostHoldsOneCopyOfTheLibrary()
{
    KESTRIX_NEEDS_PTY;
#ifdef KESTRIX_LIBRARY_FILE
    // As the monitor's --library does: the file a user names, which may be a
    // build of the library under any name. A process of its own for each, so
    // that nothing this one loaded before is in its maps.
    QFETCH(bool, renamed);
    QTemporaryDir dir;
    QString library = QStringLiteral(KESTRIX_LIBRARY_FILE);
    if (renamed) {
        const QString copy = dir.filePath(QStringLiteral("libkestrix-alt.so"));
        QVERIFY(QFile::copy(library, copy));
        library = copy;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(OneCopyLibrary), library);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("loadedLibraryIsTheOnlyCopy")});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
#endif
}

void TestHostCore::loadedLibraryIsTheOnlyCopy()
{
    const QString library = qEnvironmentVariable(OneCopyLibrary);
    if (library.isEmpty())
        QSKIP("run by hostHoldsOneCopyOfTheLibrary, in a process of its own");
#ifdef KESTRIX_LIBRARY_FILE
    CKestrixHost host;
    QString error;
    QVERIFY2(host.load(library, &error), qPrintable(error));

    // Every file mapped into this process that is a build of the library,
    // whatever its name: one loaded that defines the tool's entry point.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QSet<QString> files;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int path = line.indexOf(" /");
        if (path >= 0)
            files.insert(QString::fromLocal8Bit(line.mid(path + 1)));
    }
    QSet<QString> copies;
    for (const QString &file : qAsConst(files)) {
        void *loaded = dlopen(QFile::encodeName(file).constData(), RTLD_LAZY | RTLD_NOLOAD);
        if (!loaded)
            continue;
        Dl_info where {};
        void *entry = dlsym(loaded, "SerialPortCreate");
        if (entry && dladdr(entry, &where) && where.dli_fname
            && QFileInfo(QFile::decodeName(where.dli_fname)).canonicalFilePath() == file)
            copies.insert(file);
        dlclose(loaded);
    }
    QCOMPARE(copies, QSet<QString> {QFileInfo(library).canonicalFilePath()});
#endif
}
