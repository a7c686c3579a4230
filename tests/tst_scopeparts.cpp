// The scope's parts on their own: the history's rings and summaries against
// a plain scan, the plot's cursor and markers on known samples, the send
// panel's checks and text escapes. The inbox the frames come through is
// hostcore's (tst_hostcore).
#include "clostcount.h"
#include "csamplehistory.h"
#include "cscopeplot.h"
#include "csendpanel.h"
#include "scopeoptions.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>
#include <random>

namespace {

// A history that has wrapped: frames 0..appended-1 went in, word c of frame
// n is words[n][c], time n / 100 s.
struct FilledHistory
{
    FilledHistory(int capacity, int appended, quint32 seed)
        : history(capacity)
    {
        std::mt19937 random(seed);
        for (int n = 0; n < appended; ++n) {
            std::array<quint16, 8> frame {};
            for (quint16 &word : frame)
                word = static_cast<quint16>(random());
            words.push_back(frame);
            history.append(n / 100.0, frame.data());
        }
    }

    // Frame i of those the history still holds.
    const std::array<quint16, 8> &held(int i) const { return words[words.size() - history.size() + i]; }

    CSampleHistory history;
    std::vector<std::array<quint16, 8>> words;
};

int plainValue(quint16 word, bool isSigned)
{
    return isSigned ? static_cast<qint16>(word) : word;
}

} // namespace

Q_DECLARE_METATYPE(SSendCommand)

class TestScopeParts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<SSendCommand>(); }
    void historyKeepsTheNewestUpToItsCapacity();
    void historyRangeMatchesAPlainScan_data();
    void historyRangeMatchesAPlainScan();
    void historyPointsAreAtMostTwoPerColumn_data();
    void historyPointsAreAtMostTwoPerColumn();
    void cursorAndMarkersReadKnownSamples();
    void markersKeepTheFrameTheyWereSetOn();
    void lostCountsNothingOnItsWay_data();
    void lostCountsNothingOnItsWay();
    void commandLineRefusesValuesItCannotRun_data();
    void commandLineRefusesValuesItCannotRun();
    void sendPanelChecksAsTyped_data();
    void sendPanelChecksAsTyped();
    void sendPanelSendsTheEditorsCommands();
};

void TestScopeParts::historyKeepsTheNewestUpToItsCapacity()
{
    FilledHistory filled(1000, 5000, 1);
    QCOMPARE(filled.history.capacity(), 1024); // rounded up to a power of two
    QCOMPARE(filled.history.size(), 1024);
    QCOMPARE(filled.history.appended(), 5000);
    QCOMPARE(filled.history.time(0), (5000 - 1024) / 100.0);
    QCOMPARE(filled.history.time(1023), 4999 / 100.0);
    for (int i : {0, 1, 511, 1023})
        QCOMPARE(filled.history.value(3, i, false), int(filled.held(i)[3]));
    QCOMPARE(filled.history.lowerBound(45.0), 4500 - (5000 - 1024));
    QCOMPARE(filled.history.nearest(45.004), 4500 - (5000 - 1024));
    QCOMPARE(filled.history.nearest(1e9), 1023);

    filled.history.clear();
    QCOMPARE(filled.history.size(), 0);
    QCOMPARE(filled.history.nearest(1.0), -1);
}

void TestScopeParts::historyRangeMatchesAPlainScan_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::newRow("growing, less than a block") << 1024 << 20;
    QTest::newRow("growing, many blocks") << 4096 << 3000;
    QTest::newRow("full once") << 1024 << 1024;
    QTest::newRow("wrapped mid-block") << 1024 << 1024 * 5 + 17;
    QTest::newRow("wrapped at a block edge") << 4096 << 4096 * 3 + 64;
}

void TestScopeParts::historyRangeMatchesAPlainScan()
{
    QFETCH(int, capacity);
    QFETCH(int, appended);
    FilledHistory filled(capacity, appended, static_cast<quint32>(capacity + appended));
    const CSampleHistory &history = filled.history;
    std::mt19937 random(7);
    for (int trial = 0; trial < 400; ++trial) {
        int first = static_cast<int>(random() % history.size());
        int last = static_cast<int>(random() % history.size()) + 1;
        if (trial < 4) { // the whole history, and single frames at its ends
            first = trial < 2 ? 0 : history.size() - 1;
            last = trial % 2 == 0 ? history.size() : first + 1;
        }
        if (first >= last)
            std::swap(first, last);
        if (first == last)
            ++last;
        const int channel = trial % 8;
        for (bool isSigned : {false, true}) {
            int low = plainValue(filled.held(first)[channel], isSigned);
            int high = low;
            for (int i = first; i < last; ++i) {
                low = std::min(low, plainValue(filled.held(i)[channel], isSigned));
                high = std::max(high, plainValue(filled.held(i)[channel], isSigned));
            }
            const CSampleHistory::Range range = history.range(channel, first, last, isSigned);
            if (range.min != low || range.max != high) {
                QFAIL(qPrintable(QStringLiteral("frames [%1, %2) channel %3 %4: %5..%6, a plain scan %7..%8")
                                     .arg(first)
                                     .arg(last)
                                     .arg(channel)
                                     .arg(isSigned ? "signed" : "unsigned")
                                     .arg(range.min)
                                     .arg(range.max)
                                     .arg(low)
                                     .arg(high)));
            }
        }
    }
}

void TestScopeParts::historyPointsAreAtMostTwoPerColumn_data()
{
    QTest::addColumn<int>("columns");
    QTest::newRow("about 90 frames a column, exact bounds") << 640;
    QTest::newRow("3000 frames a column, bounds on block edges") << 20;
}

void TestScopeParts::historyPointsAreAtMostTwoPerColumn()
{
    QFETCH(int, columns);
    FilledHistory filled(1 << 16, 100000, 3);
    const CSampleHistory &history = filled.history;
    const double t0 = history.time(1000);
    const double t1 = history.time(61000);

    // Fewer frames than columns: every frame, with one beyond each edge.
    const QVector<QPointF> all = history.points(2, false, t0, history.time(1100), 500);
    QCOMPARE(all.size(), 1 + 100 + 1); // 999, then 1000 to 1099, then 1100 at t1
    QCOMPARE(all.first().x(), history.time(999));
    QCOMPARE(all.at(1).y(), double(filled.held(1000)[2]));

    // Many more: each column gives the least and greatest word of its
    // frames, and its frames are those of its time to within a sixteenth.
    const CSampleHistory::Columns slices = history.columns(t0, t1, columns);
    QVERIFY(slices.reduced);
    const QVector<QPointF> reduced = history.points(5, true, slices);
    QVERIFY(reduced.size() <= 2 * columns + 2);
    const double width = (t1 - t0) / columns;
    const int perColumn = 60000 / columns;
    for (int column = 0; column < columns; ++column) {
        const int begin = slices.bounds[column];
        const int end = slices.bounds[column + 1];
        QVERIFY(std::abs(begin - history.lowerBound(t0 + column * width)) <= perColumn / 16);
        int low = 1 << 20, high = -(1 << 20);
        for (int i = begin; i < end; ++i) {
            low = std::min(low, history.value(5, i, true));
            high = std::max(high, history.value(5, i, true));
        }
        const double x = t0 + (column + 0.5) * width;
        const auto has = [&](double y) {
            return std::any_of(reduced.begin(), reduced.end(),
                               [&](const QPointF &p) { return qFuzzyCompare(p.x(), x) && p.y() == y; });
        };
        QVERIFY2(has(low) && has(high), qPrintable(QStringLiteral("column %1: %2..%3").arg(column).arg(low).arg(high)));
    }
}

void TestScopeParts::cursorAndMarkersReadKnownSamples()
{
    // Frame i at i seconds: W1 = 100 i, W2 = -(i + 1) as a signed word, W3 = 7.
    CSampleHistory history(64);
    for (int i = 0; i < 10; ++i) {
        const quint16 words[8] = {static_cast<quint16>(100 * i), static_cast<quint16>(-(i + 1)), 7, 0, 0, 0, 0, 0};
        history.append(i, words);
    }
    CScopePlot plot(history);
    for (int c = 3; c < CScopePlot::Channels; ++c)
        plot.setChannelShown(c, false);

    QCOMPARE(plot.cursorText(3.2), QStringLiteral("t 3.200 s  (frame at 3.000 s)\nW1 300\nW2 65532\nW3 7"));
    plot.setSigned(true);
    QCOMPARE(plot.cursorText(3.6), QStringLiteral("t 3.600 s  (frame at 4.000 s)\nW1 400\nW2 -5\nW3 7"));

    QSignalSpy changed(&plot, &CScopePlot::markersChanged);
    QCOMPARE(plot.markerText(), QString());
    plot.setMarker(CScopePlot::MarkerA, 2.1); // each snaps to the nearest frame
    QCOMPARE(plot.markerText(), QString());
    plot.setMarker(CScopePlot::MarkerB, 6.8);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(plot.markerText(),
             QStringLiteral("A 2.000 s  B 7.000 s  \u0394t 5.000 s  \u0394W1 +500  \u0394W2 -5  \u0394W3 0"));
    plot.setChannelShown(0, false);
    plot.setSigned(false);
    QCOMPARE(plot.markerText(), QStringLiteral("A 2.000 s  B 7.000 s  \u0394t 5.000 s  \u0394W2 -5  \u0394W3 0"));
    plot.clearMarkers();
    QVERIFY(!plot.hasMarker(CScopePlot::MarkerA));
    QCOMPARE(plot.markerText(), QString());
}

void TestScopeParts::markersKeepTheFrameTheyWereSetOn()
{
    // Frames come stamped to the millisecond, so a burst shares one time;
    // and the ring overwrites the oldest frames. A marker reads the frame
    // the cursor showed where it was set, whatever comes after.
    CSampleHistory history(64);
    const auto append = [&history](double time, int w1) {
        const quint16 words[8] = {static_cast<quint16>(w1), 0, 0, 0, 0, 0, 0, 0};
        history.append(time, words);
    };
    for (int w1 : {10, 20, 30})
        append(1.000, w1);
    append(1.010, 100);
    CScopePlot plot(history);
    for (int c = 1; c < CScopePlot::Channels; ++c)
        plot.setChannelShown(c, false);

    const int shownAtA = plot.readingAt(1.004).values[0];
    plot.setMarker(CScopePlot::MarkerA, 1.004);
    plot.setMarker(CScopePlot::MarkerB, 1.010);
    const QString expected = QStringLiteral("A 1.000 s  B 1.010 s  \u0394t 0.010 s  \u0394W1 +%1").arg(100 - shownAtA);
    QCOMPARE(plot.markerText(), expected);

    for (int i = 1; i <= 200; ++i)
        append(1.010 + i * 0.01, 5000 + i);
    QCOMPARE(history.time(0), 1.010 + (200 - 63) * 0.01); // both marked frames are gone
    QCOMPARE(plot.markerText(), expected);
}

void TestScopeParts::lostCountsNothingOnItsWay_data()
{
    // The device sent 1000 frames, 24000 bytes of them, and 100 packets
    // (not in those bytes: only the bound on what is on its way matters).
    QTest::addColumn<qint64>("read");
    QTest::addColumn<qint64>("unscanned");
    QTest::addColumn<qint64>("framesFound");
    QTest::addColumn<qint64>("unparsed");
    QTest::addColumn<qint64>("packetsFound");
    QTest::addColumn<qint64>("lostFrames");
    QTest::addColumn<qint64>("lostPackets");
    QTest::newRow("at rest: exact") << qint64(24000) << qint64(0) << qint64(997) << qint64(0) << qint64(90) << qint64(3)
                                    << qint64(10);
    QTest::newRow("half not read yet: on its way")
        << qint64(12000) << qint64(0) << qint64(500) << qint64(0) << qint64(50) << qint64(0) << qint64(0);
    QTest::newRow("read, a tenth not scanned: on its way")
        << qint64(24000) << qint64(2400) << qint64(900) << qint64(2400) << qint64(90) << qint64(0) << qint64(0);
    QTest::newRow("more missing than could be on its way")
        << qint64(24000) << qint64(2400) << qint64(800) << qint64(800) << qint64(0) << qint64(100) << qint64(0);
    QTest::newRow("part of a frame not scanned: on its way")
        << qint64(24000) << qint64(10) << qint64(999) << qint64(0) << qint64(100) << qint64(0) << qint64(0);
}

void TestScopeParts::lostCountsNothingOnItsWay()
{
    QFETCH(qint64, read);
    QFETCH(qint64, unscanned);
    QFETCH(qint64, framesFound);
    QFETCH(qint64, unparsed);
    QFETCH(qint64, packetsFound);
    QFETCH(qint64, lostFrames);
    QFETCH(qint64, lostPackets);
    // What the host had counted before this device started is not its own.
    CKestrixHost::SPipeline start;
    start.bytesRead = 500;
    start.framesFound = 20;
    start.packetsFound = 5;
    CLostCount lost;
    lost.start(start);

    SSimulatedDeviceCounts device;
    device.framesSent = 990;
    device.repliesSent = 10;
    device.packetsSent = 100;
    device.bytesSent = 24000;
    CKestrixHost::SPipeline host = start;
    host.bytesRead += read;
    host.unscannedBytes = unscanned;
    host.unparsedBytes = unparsed;
    host.framesFound += framesFound;
    host.packetsFound += packetsFound;
    // None at the first look: it may have caught a frame between the two.
    QCOMPARE(lost.update(host, device).frames, qint64(0));
    const CLostCount::SLost counted = lost.update(host, device);
    QCOMPARE(counted.frames, lostFrames);
    QCOMPARE(counted.packets, lostPackets);

    // One frame more found than before, by the next look, lowers it at once;
    // one look that finds a frame missing does not raise it.
    host.framesFound += 1;
    QCOMPARE(lost.update(host, device).frames, std::max<qint64>(0, lostFrames - 1));
    host.framesFound -= 2;
    QCOMPARE(lost.update(host, device).frames, std::max<qint64>(0, lostFrames - 1));
}

void TestScopeParts::commandLineRefusesValuesItCannotRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("sim-rate 0") << QStringList {"--sim-rate", "0"} << true;
    QTest::newRow("sim-rate 1e6") << QStringList {"--sim-rate", "1000000"} << true;
    QTest::newRow("sim-rate nan") << QStringList {"--sim-rate", "nan"} << false;
    QTest::newRow("sim-rate inf") << QStringList {"--sim-rate", "inf"} << false;
    QTest::newRow("sim-rate -1") << QStringList {"--sim-rate", "-1"} << false;
    QTest::newRow("duration 2e6") << QStringList {"--duration", "2000000"} << true;
    QTest::newRow("duration past a timer's reach") << QStringList {"--duration", "3000000"} << false;
    QTest::newRow("duration nan") << QStringList {"--duration", "nan"} << false;
    QTest::newRow("duration 0") << QStringList {"--duration", "0"} << false;
}

void TestScopeParts::commandLineRefusesValuesItCannotRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    const SParsedScopeCommandLine parsed = parseScopeCommandLine(QStringList {"kestrix-scope"} + arguments);
    QCOMPARE(parsed.outcome == SParsedScopeCommandLine::Outcome::Run, accepted);
    QCOMPARE(parsed.error.isEmpty(), accepted);
}

void TestScopeParts::sendPanelChecksAsTyped_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason"); // empty: valid
    const QString hexReason = QStringLiteral("not pairs of hex digits");
    QTest::newRow("hex valid") << "hexEdit"
                               << "CA 01 00 14"
                               << "";
    QTest::newRow("hex valid, no spaces") << "hexEdit"
                                          << "ca0100"
                                          << "";
    QTest::newRow("hex odd digit") << "hexEdit"
                                   << "CA 0" << hexReason;
    QTest::newRow("hex not hex") << "hexEdit"
                                 << "CA ZZ" << hexReason;
    QTest::newRow("packet payload odd") << "packetPayload"
                                        << "AA5" << hexReason;
    QTest::newRow("packet payload valid") << "packetPayload"
                                          << "AA55"
                                          << "";
    QTest::newRow("packet code too long") << "packetCode"
                                          << "12345"
                                          << "packet code is not 1 to 4 hex digits";
    QTest::newRow("text with escapes") << "textEdit"
                                       << "AT\\r\\n"
                                       << "";
    QTest::newRow("text bad escape") << "textEdit"
                                     << "AT\\q"
                                     << "not an escape: \"\\q\"";
    QTest::newRow("text cut short") << "textEdit"
                                    << "AT\\"
                                    << "not an escape";
}

void TestScopeParts::sendPanelChecksAsTyped()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    const QString row =
        edit.startsWith(QLatin1String("packet")) ? QStringLiteral("packet") : edit.left(edit.size() - 4);
    CSendPanel panel;
    panel.show();
    auto *line = panel.findChild<QLineEdit *>(edit);
    auto *send = panel.findChild<QPushButton *>(row + QStringLiteral("Send"));
    auto *why = panel.findChild<QLabel *>(row + QStringLiteral("Reason"));
    QVERIFY(line && send && why);
    QTest::keyClicks(line, text);
    QCOMPARE(send->isEnabled(), reason.isEmpty());
    QCOMPARE(why->isVisible(), !reason.isEmpty());
    QVERIFY2(why->text().contains(reason), qPrintable(why->text()));
}

void TestScopeParts::sendPanelSendsTheEditorsCommands()
{
    CSendPanel panel;
    QSignalSpy sent(&panel, &CSendPanel::sendRequested);
    panel.findChild<QSpinBox *>(QStringLiteral("frameData"))->setValue(0x10);
    panel.findChild<QSpinBox *>(QStringLiteral("frameW8"))->setValue(0xBEEF);
    panel.findChild<QPushButton *>(QStringLiteral("frameSend"))->click();
    panel.findChild<QLineEdit *>(QStringLiteral("textEdit"))->setText(QStringLiteral("hi\\n"));
    panel.findChild<QPushButton *>(QStringLiteral("textSend"))->click();
    QCOMPARE(sent.count(), 2);
    const auto frame = sent.at(0).at(0).value<SSendCommand>();
    QCOMPARE(frame.kind, SSendCommand::Kind::Frame);
    QCOMPARE(frame.frame.m_data0, quint8(0x10));
    QCOMPARE(frame.frame.m_words[7], quint16(0xBEEF));
    QCOMPARE(sent.at(1).at(0).value<SSendCommand>().bytes, QByteArray("hi\n"));
    // The history holds the monitor's line forms, newest first, and sends them again.
    QCOMPARE(panel.history(),
             QStringList({QStringLiteral("text hi\\n"),
                          QStringLiteral("frame 0x10,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0xbeef")}));
    panel.findChild<QPushButton *>(QStringLiteral("historySend"))->click();
    QCOMPARE(sent.count(), 3);
    QCOMPARE(sent.at(2).at(0).value<SSendCommand>().bytes, QByteArray("hi\n"));
}

QTEST_MAIN(TestScopeParts)
#include "tst_scopeparts.moc"
