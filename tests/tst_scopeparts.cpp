// SPDX-License-Identifier: MIT
// The scope's parts on their own: the history's rings, summaries and sums
// against a plain scan, its stretches and a paused view's hold, the plot's gaps,
// replots, cursor and markers on known samples, the send panel's checks,
// text escapes, the frames with a bad checksum, the port bar's Enter, the
// recorder's files and the replay bar. The inbox the frames come through is
// hostcore's (tst_hostcore).
#include "cbadframecount.h"
#include "clostcount.h"
#include "cportbar.h"
#include "crecordbar.h"
#include "crecorder.h"
#include "creplaybar.h"
#include "csamplehistory.h"
#include "cscopeplot.h"
#include "cscopewindow.h"
#include "csendpanel.h"
#include "scopeoptions.h"

#include <qwt_plot_canvas.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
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

// A frame as it stands on the line; `spoilt` adds one to its checksum.
QByteArray wireFrame(quint8 data0, quint16 w1, bool spoilt = false)
{
    QByteArray bytes("\xCA\x01\x00\x14\x14\xEB", 6);
    QByteArray rest(18, '\0');
    rest[1] = static_cast<char>(data0);
    rest[2] = static_cast<char>(w1 >> 8);
    rest[3] = static_cast<char>(w1 & 0xFF);
    quint8 sum = 0;
    for (int i = 1; i < rest.size(); ++i)
        sum = static_cast<quint8>(sum + static_cast<quint8>(rest[i]));
    rest[0] = static_cast<char>(sum + (spoilt ? 1 : 0));
    return bytes + rest;
}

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
    void historyBreaksWhereTheStreamDid_data();
    void historyBreaksWhereTheStreamDid();
    void pausedHistoryKeepsWhatItShows();
    void plotDrawsNoLineAcrossAGap();
    void plotReplotsOnlyWhenSomethingChanged();
    void lostCountsNothingOnItsWay_data();
    void lostCountsNothingOnItsWay();
    void replayBarShowsAndAsks();
    void commandLineRefusesValuesItCannotRun_data();
    void commandLineRefusesValuesItCannotRun();
    void sendPanelChecksAsTyped_data();
    void sendPanelChecksAsTyped();
    void sendPanelSendsTheEditorsCommands();
    void badFramesAreCountedAsTheScannerDropsThem_data();
    void badFramesAreCountedAsTheScannerDropsThem();
    void portBarOpensOnEnter();
    void portBarKeepsRecentNetworkPorts();
    void recorderNamesItsFiles_data();
    void recorderNamesItsFiles();
    void recordDialogAsksAboutEveryFile_data();
    void recordDialogAsksAboutEveryFile();
    void captureDialogAsksAndKeepsTheReplay_data();
    void captureDialogAsksAndKeepsTheReplay();
    void recorderOpensBothBeforeEmptyingEither();
    void recorderStopsOnTheFirstFailedWrite();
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
    QTest::newRow("wrapped at an edge of the sums' blocks") << 8192 << 8192 * 2 + 384;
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
            qint64 sum = 0;
            quint64 squares = 0;
            for (int i = first; i < last; ++i) {
                const qint64 value = plainValue(filled.held(i)[channel], isSigned);
                low = std::min(low, int(value));
                high = std::max(high, int(value));
                sum += value;
                squares += static_cast<quint64>(value * value);
            }
            // The sums behind the mean and the RMS, exact.
            const CSampleHistory::Sums sums = history.sums(channel, first, last, isSigned);
            QCOMPARE(sums.count, qint64(last - first));
            QCOMPARE(sums.sum, sum);
            QCOMPARE(sums.squares, squares);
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
    SChannel w2 = plot.channels().at(1);
    w2.isSigned = true;
    QVERIFY(plot.channels().set(1, w2));
    QCOMPARE(plot.cursorText(3.6), QStringLiteral("t 3.600 s  (frame at 4.000 s)\nW1 400\nW2 -5\nW3 7"));

    // One marker: its time and the values there; both: the differences.
    QSignalSpy changed(&plot, &CScopePlot::markersChanged);
    QCOMPARE(plot.markerText(), QString());
    plot.setMarker(CScopePlot::MarkerA, 2.1); // each snaps to the nearest frame
    QCOMPARE(plot.markerText(), QStringLiteral("A 2.000 s  W1 200  W2 -3  W3 7"));
    plot.setMarker(CScopePlot::MarkerB, 6.8);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(plot.markerText(),
             QStringLiteral("A 2.000 s  B 7.000 s  \u0394t 5.000 s  1/\u0394t 0.2 Hz  \u0394W1 +500  "
                            "\u0394W2 -5  \u0394W3 0"));
    QCOMPARE(plot.markerValue(CScopePlot::MarkerB, 1), -8.0);

    // Named and scaled, every reading is in the channel's unit.
    SChannel supply;
    supply.name = QStringLiteral("Supply");
    supply.unit = QStringLiteral("V");
    supply.scale = 0.01;
    supply.offset = -1;
    QVERIFY(plot.channels().set(0, supply));
    plot.setChannelShown(2, false);
    QCOMPARE(plot.markerText(), QStringLiteral("A 2.000 s  B 7.000 s  \u0394t 5.000 s  1/\u0394t 0.2 Hz  "
                                               "\u0394Supply +5 V  \u0394W2 -5"));
    QCOMPARE(plot.cursorText(3.0), QStringLiteral("t 3.000 s  (frame at 3.000 s)\nSupply 2 V\nW2 -4"));
    QCOMPARE(plot.markerValue(CScopePlot::MarkerA, 0), 1.0);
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

    const int shownAtA = static_cast<int>(plot.readingAt(1.004).values[0]);
    plot.setMarker(CScopePlot::MarkerA, 1.004);
    plot.setMarker(CScopePlot::MarkerB, 1.010);
    const QString expected =
        QStringLiteral("A 1.000 s  B 1.010 s  \u0394t 0.010 s  1/\u0394t 100 Hz  \u0394W1 +%1").arg(100 - shownAtA);
    QCOMPARE(plot.markerText(), expected);

    for (int i = 1; i <= 200; ++i)
        append(1.010 + i * 0.01, 5000 + i);
    QCOMPARE(history.time(0), 1.010 + (200 - 63) * 0.01); // both marked frames are gone
    QCOMPARE(plot.markerText(), expected);
}

void TestScopeParts::historyBreaksWhereTheStreamDid_data()
{
    // Frames `spacing` apart, then `silence` before the second half; the
    // view of the whole run has `columns` pixel columns.
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("silence");
    QTest::addColumn<bool>("portWentAway");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("breaks");
    QTest::newRow("25 frames/s, 5 s of silence") << 0.04 << 5.0 << false << 1000 << true;
    QTest::newRow("25 frames/s, ten frames missing") << 0.04 << 0.44 << false << 1000 << true;
    QTest::newRow("25 frames/s, two frames missing") << 0.04 << 0.12 << false << 1000 << false;
    QTest::newRow("25 frames/s, the port away and back at once") << 0.04 << 0.04 << true << 1000 << true;
    QTest::newRow("1 frame/s, 3 s of silence") << 1.0 << 3.0 << false << 1000 << false;
    QTest::newRow("1 frame/s, 10 s of silence") << 1.0 << 10.0 << false << 1000 << true;
    QTest::newRow("10000 frames/s in 50 columns, 1 s of silence") << 0.0001 << 1.0 << false << 50 << true;
    QTest::newRow("10000 frames/s in 50 columns, none") << 0.0001 << 0.0001 << false << 50 << false;
}

void TestScopeParts::historyBreaksWhereTheStreamDid()
{
    QFETCH(double, spacing);
    QFETCH(double, silence);
    QFETCH(bool, portWentAway);
    QFETCH(int, columns);
    QFETCH(bool, breaks);
    const int frames = spacing < 0.001 ? 20000 : 200;
    CSampleHistory history(1 << 16);
    double time = 0;
    for (int i = 0; i < frames; ++i) {
        if (i == frames / 2) {
            time += silence - spacing;
            if (portWentAway)
                history.breakLine();
        }
        const quint16 words[8] = {static_cast<quint16>(i), 0, 0, 0, 0, 0, 0, 0};
        history.append(time, words);
        time += spacing;
    }
    QCOMPARE(history.startsStretch(frames / 2), breaks);
    QCOMPARE(history.stretchStartIn(0, history.size()), breaks);

    QVector<int> at;
    const QVector<QPointF> points = history.points(0, false, 0, time, columns, &at);
    QCOMPARE(at.size(), breaks ? 1 : 0);
    if (!breaks)
        return;
    // The line stops at the last frame before the silence, or the column
    // that holds it, and starts again at the first one after it.
    const double width = time / columns;
    const double before = history.time(frames / 2 - 1);
    const double after = history.time(frames / 2);
    QVERIFY2(points[at[0] - 1].x() <= before + width, qPrintable(QString::number(points[at[0] - 1].x())));
    QVERIFY2(points[at[0]].x() >= after - width, qPrintable(QString::number(points[at[0]].x())));
}

void TestScopeParts::pausedHistoryKeepsWhatItShows()
{
    // A full ring of frames 0..63, 10 ms apart; the paused view shows frame
    // 10 and on: the ten before it may give way, the rest stays.
    CSampleHistory history(64);
    int next = 0;
    const auto append = [&] {
        const quint16 words[8] = {static_cast<quint16>(next), 0, 0, 0, 0, 0, 0, 0};
        return history.append(next++ * 0.01, words);
    };
    while (next < 64)
        QVERIFY(append());
    history.holdFrom(history.time(10));
    int taken = 0;
    while (next < 164)
        taken += append() ? 1 : 0;
    QCOMPARE(taken, 10);
    QCOMPARE(history.refused(), qint64(90));
    QCOMPARE(history.value(0, 0, false), 10);
    QCOMPARE(history.value(0, 63, false), 73);
    QVERIFY(!history.stretchStartIn(0, history.size()));

    // Resumed, the ring gives way again; the refused frames are a gap.
    history.release();
    QVERIFY(append());
    QCOMPARE(history.value(0, 0, false), 11);
    QVERIFY(history.startsStretch(63));
    history.holdFrom(history.time(0));
    QCOMPARE(history.refused(), qint64(0));
}

void TestScopeParts::plotDrawsNoLineAcrossAGap()
{
    // W1 at 30000 from 0 to 2 s, nothing until 4 s, again to 6 s, and one
    // frame alone at 8 s, 25 frames a second.
    CSampleHistory history(1024);
    const quint16 words[8] = {30000, 0, 0, 0, 0, 0, 0, 0};
    for (double t = 0; t <= 2.0; t += 0.04)
        history.append(t, words);
    for (double t = 4.0; t <= 6.0; t += 0.04)
        history.append(t, words);
    history.append(8.0, words);
    CScopePlot plot(history);
    for (int c = 1; c < CScopePlot::Channels; ++c)
        plot.setChannelShown(c, false);
    plot.setAutoscale(false);
    plot.setFixedRange(0, 60000);
    plot.setPaused(true);
    plot.setAxisScale(QwtPlot::xBottom, -1, 10);
    plot.updateAxes();
    plot.resize(880, 400);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QVERIFY(plot.refresh(0));
    const QImage image = plot.canvas()->grab().toImage();

    const QRgb colour = CScopePlot::channelColor(0).rgb();
    const auto drawnNear = [&](double time) {
        const int x = qRound(plot.transform(QwtPlot::xBottom, time));
        for (int dx = -1; dx <= 1; ++dx) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixel(x + dx, y) == colour)
                    return true;
            }
        }
        return false;
    };
    QVERIFY(drawnNear(1.0));
    QVERIFY(!drawnNear(3.0)); // the gap
    QVERIFY(drawnNear(5.0));
    QVERIFY(!drawnNear(7.0));
    QVERIFY(drawnNear(8.0)); // a dot
    QVERIFY(!drawnNear(9.0));
}

void TestScopeParts::plotReplotsOnlyWhenSomethingChanged()
{
    CSampleHistory history(1024);
    double newest = 0;
    const auto append = [&](double time) {
        const quint16 words[8] = {static_cast<quint16>(time * 1000), 0, 0, 0, 0, 0, 0, 0};
        history.append(time, words);
        newest = time;
    };
    for (int i = 0; i < 100; ++i)
        append(i * 0.04);
    CScopePlot plot(history);
    plot.resize(800, 400);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const auto replotsOf = [&plot](double now) {
        const int before = plot.replots();
        plot.refresh(now);
        return plot.replots() - before;
    };
    // A change replots; a second time at most, when the axes' new labels
    // move the canvas' edge. Then nothing more.
    const auto changeShows = [&](double now) {
        if (replotsOf(now) == 0)
            return false;
        replotsOf(now);
        return replotsOf(now) == 0;
    };
    QVERIFY(changeShows(newest));
    // With nothing new the clock moves the view a step at a time.
    QCOMPARE(replotsOf(newest + CScopePlot::IdleStepSeconds / 2), 0);
    QVERIFY(changeShows(newest + CScopePlot::IdleStepSeconds));
    // A new frame, a setting.
    append(newest + 0.04);
    QVERIFY(changeShows(newest));
    plot.setChannelShown(3, false);
    QVERIFY(changeShows(newest));
    // Paused on a stretch of the past, the frames after it are not in view.
    plot.setPaused(true);
    plot.setAxisScale(QwtPlot::xBottom, 1, 2);
    plot.updateAxes();
    QVERIFY(changeShows(newest));
    append(newest + 0.04);
    QCOMPARE(replotsOf(newest + 1), 0);
    // A resize.
    const int width = plot.canvas()->width();
    plot.resize(900, 400);
    QTRY_VERIFY(plot.canvas()->width() != width);
    QVERIFY(changeShows(newest + 1));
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

    SDeviceCounts device;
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

void TestScopeParts::replayBarShowsAndAsks()
{
    CReplayBar bar;
    QSignalSpy seeks(&bar, &CReplayBar::seekRequested);
    QSignalSpy playing(&bar, &CReplayBar::playingChanged);
    QSignalSpy speeds(&bar, &CReplayBar::speedChanged);
    auto *slider = bar.findChild<QSlider *>(QStringLiteral("replayPosition"));
    auto *time = bar.findChild<QLabel *>(QStringLiteral("replayTime"));
    QVERIFY(slider && time);

    bar.setReplay(QStringLiteral("run.jsonl"), 60000000);
    QVERIFY(bar.isPlaying());
    QCOMPARE(slider->maximum(), 60000);
    // Where it plays is shown, and asks for nothing.
    bar.setPosition(12300000);
    QCOMPARE(time->text(), QStringLiteral("12.3 of 60.0 s"));
    QCOMPARE(slider->value(), 12300);
    QVERIFY(seeks.isEmpty());
    // Moved by hand, it asks to go there.
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(seeks.size(), 1);
    QCOMPARE(seeks.first().first().toLongLong(), (12300 + slider->pageStep()) * 1000LL);
    // Held, the replay's own position does not move it.
    slider->setSliderDown(true);
    bar.setPosition(20000000);
    QCOMPARE(slider->value(), 12300 + slider->pageStep());
    slider->setSliderDown(false);

    QTest::mouseClick(bar.findChild<QPushButton *>(QStringLiteral("replayPlay")), Qt::LeftButton);
    QCOMPARE(playing.size(), 1);
    QCOMPARE(playing.first().first().toBool(), false);
    QVERIFY(!bar.isPlaying());
    auto *speed = bar.findChild<QComboBox *>(QStringLiteral("replaySpeed"));
    speed->setCurrentIndex(speed->findText(QStringLiteral("max")));
    emit speed->activated(speed->currentIndex());
    QCOMPARE(speeds.size(), 1);
    QCOMPARE(bar.speed(), 0.0);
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
    QTest::newRow("replay") << QStringList {"--replay", "run.jsonl"} << true;
    QTest::newRow("replay without a file") << QStringList {"--replay", ""} << false;
    QTest::newRow("replay with a port") << QStringList {"--replay", "run.jsonl", "--port", "/dev/ttyUSB0"} << false;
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
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *line = panel.findChild<QLineEdit *>(edit);
    auto *send = panel.findChild<QPushButton *>(row + QStringLiteral("Send"));
    auto *history = panel.findChild<QWidget *>(QStringLiteral("history"));
    QVERIFY(line && send && history);
    const QRect historyBefore = history->geometry();
    QTest::keyClicks(line, text);
    QCOMPARE(send->isEnabled(), reason.isEmpty());
    QCOMPARE(panel.reasonText().isEmpty(), reason.isEmpty());
    QVERIFY2(panel.reasonText().contains(reason), qPrintable(panel.reasonText()));
    // The reason has its line already: nothing moves while typing.
    panel.layout()->activate();
    QCOMPARE(history->geometry(), historyBefore);
    // Mended, the reason goes.
    line->clear();
    QVERIFY(panel.reasonText().isEmpty());
}

void TestScopeParts::sendPanelSendsTheEditorsCommands()
{
    CSendPanel panel;
    // As the window does: what it sent goes to the history, what it refused not.
    bool portOpen = true;
    QSignalSpy sent(&panel, &CSendPanel::sendRequested);
    connect(&panel, &CSendPanel::sendRequested, &panel, [&](const SSendCommand &command, const QString &line) {
        if (portOpen)
            panel.sent(command, line);
    });
    panel.findChild<QSpinBox *>(QStringLiteral("frameData"))->setValue(0x10);
    auto *w8 = panel.findChild<QSpinBox *>(QStringLiteral("frameW8"));
    w8->setValue(0xBEEF);
    panel.findChild<QPushButton *>(QStringLiteral("frameSend"))->click();
    panel.findChild<QLineEdit *>(QStringLiteral("textEdit"))->setText(QStringLiteral("hi\\n"));
    panel.findChild<QPushButton *>(QStringLiteral("textSend"))->click();
    QCOMPARE(sent.count(), 2);
    const auto frame = sent.at(0).at(0).value<SSendCommand>();
    QCOMPARE(frame.kind, SSendCommand::Kind::Frame);
    QCOMPARE(frame.frame.m_data0, quint8(0x10));
    QCOMPARE(frame.frame.m_words[7], quint16(0xBEEF));
    QCOMPARE(sent.at(1).at(0).value<SSendCommand>().bytes, QByteArray("hi\n"));
    // The history holds the monitor's line forms, hex in capitals, newest
    // first, and sends them again.
    const QStringList lines {QStringLiteral("text hi\\n"),
                             QStringLiteral("frame 0x10,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0xBEEF")};
    QCOMPARE(panel.history(), lines);
    panel.findChild<QPushButton *>(QStringLiteral("historySend"))->click();
    QCOMPARE(sent.count(), 3);
    QCOMPARE(sent.at(2).at(0).value<SSendCommand>().bytes, QByteArray("hi\n"));
    // A send the window refused is not kept.
    portOpen = false;
    panel.findChild<QLineEdit *>(QStringLiteral("packetPayload"))->setText(QStringLiteral("aa 55"));
    panel.findChild<QPushButton *>(QStringLiteral("packetSend"))->click();
    QCOMPARE(sent.count(), 4);
    QCOMPARE(sent.at(3).at(1).toString(), QStringLiteral("packet 0110:AA55"));
    QCOMPARE(panel.history(), lines);

    // The editor shows a word whole, as the tables do: 0x and capitals.
    panel.resize(300, 400); // narrower than the panel would be
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    w8->setValue(0x1234);
    auto *w8Text = w8->findChild<QLineEdit *>();
    QCOMPARE(w8Text->text(), QStringLiteral("0x1234"));
    w8->setValue(0xABCD);
    QCOMPARE(w8Text->text(), QStringLiteral("0xABCD"));
    QVERIFY2(w8Text->width() >= w8Text->fontMetrics().horizontalAdvance(QStringLiteral("0xABCD")),
             qPrintable(QStringLiteral("%1 px for the word").arg(w8Text->width())));
    w8Text->selectAll();
    QTest::keyClicks(w8Text, QStringLiteral("0x00ff"));
    QCOMPARE(w8->value(), 0xFF);
}

void TestScopeParts::badFramesAreCountedAsTheScannerDropsThem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("bad");
    const QByteArray good = wireFrame(1, 0x1234);
    const QByteArray bad = wireFrame(2, 0x5678, true);
    QTest::newRow("good frames") << good + good + good << 0;
    QTest::newRow("one spoilt among them") << good + bad + good << 1;
    QTest::newRow("noise between") << QByteArray("\x00\x55") + bad + QByteArray("xyz") + bad << 2;
    // A byte that breaks a partial header is not tried again: the frame
    // after it is not seen, by the library or here.
    QTest::newRow("a broken header before it") << QByteArray("\xCA\x01") + bad + good << 0;
    // A frame's body is taken whole, whatever it holds.
    QTest::newRow("a header inside a body") << wireFrame(0xCA, 0x0100, true) + bad << 2;
}

void TestScopeParts::badFramesAreCountedAsTheScannerDropsThem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, bad);
    // Whole, and in pieces of every size, as reads bring them.
    for (int piece = 1; piece <= bytes.size(); piece = piece < 30 ? piece + 1 : bytes.size()) {
        CBadFrameCount count;
        for (int at = 0; at < bytes.size(); at += piece)
            count.add(bytes.mid(at, piece));
        QVERIFY2(count.count() == bad, qPrintable(QStringLiteral("in pieces of %1: %2").arg(piece).arg(count.count())));
        if (piece == bytes.size())
            break;
    }
    CBadFrameCount count;
    count.add(bytes);
    count.reset();
    QCOMPARE(count.count(), qint64(0));
    // Reads dropped on the way: the frame the gap cuts is not counted, and
    // the next one is found whole.
    count.add(bytes + wireFrame(3, 0, true).left(10));
    count.skip();
    count.add(wireFrame(4, 0x0102, true));
    QCOMPARE(count.count(), qint64(bad + 1));
}

void TestScopeParts::portBarOpensOnEnter()
{
    CPortBar bar(true);
    QSignalSpy opened(&bar, &CPortBar::openRequested);
    bar.show();
    auto *port = bar.findChild<QComboBox *>(QStringLiteral("port"));
    port->lineEdit()->setText(QStringLiteral("/dev/ttyKESTRIX"));
    // To the combo box, as the keyboard's focus gives it, which hands it on.
    QTest::keyClick(port, Qt::Key_Return);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("/dev/ttyKESTRIX"));
    // Open already: Enter does not open it again.
    bar.setOpen(true);
    QTest::keyClick(bar.findChild<QComboBox *>(QStringLiteral("baud")), Qt::Key_Return);
    QCOMPARE(opened.count(), 1);
}

void TestScopeParts::portBarKeepsRecentNetworkPorts()
{
    CPortBar bar(true);
    QSignalSpy opened(&bar, &CPortBar::openRequested);
    auto *port = bar.findChild<QComboBox *>(QStringLiteral("port"));
    const int machinePorts = port->count();
    // Opened by typing them: each goes to the list's end, the latest first.
    for (int i = 1; i <= CPortBar::MaxRecentNetworkPorts + 2; ++i) {
        port->setEditText(QStringLiteral("rfc2217://lab-%1:2217").arg(i));
        port->lineEdit()->returnPressed();
    }
    port->setEditText(QStringLiteral("/dev/ttyKESTRIX")); // a local path is not kept
    port->lineEdit()->returnPressed();
    port->setEditText(QStringLiteral("rfc2217://lab-5:2217")); // again: to the front
    port->lineEdit()->returnPressed();
    QCOMPARE(opened.count(), CPortBar::MaxRecentNetworkPorts + 4);
    const QStringList recent = bar.recentNetworkPorts();
    QCOMPARE(recent.size(), CPortBar::MaxRecentNetworkPorts);
    QCOMPARE(recent.first(), QStringLiteral("rfc2217://lab-5:2217"));
    QCOMPARE(recent.at(1), QStringLiteral("rfc2217://lab-10:2217"));
    QVERIFY(!recent.contains(QStringLiteral("rfc2217://lab-1:2217")));
    QCOMPARE(port->count(), machinePorts + CPortBar::MaxRecentNetworkPorts);
    QCOMPARE(port->itemData(machinePorts).toString(), recent.first());
    QCOMPARE(bar.port(), QStringLiteral("rfc2217://lab-5:2217"));

    // The list survives a refresh, and one kept from an earlier run is
    // shown as it was.
    bar.refreshPorts();
    QCOMPARE(bar.recentNetworkPorts(), recent);
    CPortBar next(false);
    next.setRecentNetworkPorts(recent + QStringList {QStringLiteral("/dev/ttyS0")});
    QCOMPARE(next.recentNetworkPorts(), recent);
}

QTEST_MAIN(TestScopeParts)
#include "tst_scopeparts.moc"

void TestScopeParts::recorderNamesItsFiles_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("files");
    const int log = int(CRecorder::Format::Log);
    const int json = int(CRecorder::Format::JsonLines);
    QTest::newRow("a log without its extension") << "/d/run" << log << QStringList {"/d/run.log", "/d/run-frames.csv"};
    QTest::newRow("JSON lines without") << "/d/run" << json << QStringList {"/d/run.jsonl", "/d/run-frames.csv"};
    QTest::newRow("a log") << "/d/run.log" << log << QStringList {"/d/run.log", "/d/run-frames.csv"};
    QTest::newRow("JSON lines") << "/d/run.JSONL" << json << QStringList {"/d/run.JSONL", "/d/run-frames.csv"};
    QTest::newRow("JSON lines named .log")
        << "/d/run.log" << json << QStringList {"/d/run.log.jsonl", "/d/run.log-frames.csv"};
    QTest::newRow("a log of another name")
        << "/d/run.txt" << log << QStringList {"/d/run.txt.log", "/d/run.txt-frames.csv"};
}

void TestScopeParts::recorderNamesItsFiles()
{
    QFETCH(QString, chosen);
    QFETCH(int, format);
    QFETCH(QStringList, files);
    QCOMPARE(CRecorder::filesFor(chosen, CRecorder::Format(format)), files);
}

namespace {

// Answers the dialogs that come up, as a user would: the file dialog with a
// name and a type, and any question with `answer`, keeping what it asked.
class DialogAnswers : public QObject
{
public:
    DialogAnswers(const QString &path, const QString &filter, QMessageBox::StandardButton answer)
        : m_path(path)
        , m_filter(filter)
        , m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswers::answer);
        m_timer.start(10);
    }
    QStringList questions;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            dialog->selectNameFilter(m_filter);
            // Typed, as a user types a name that is not there yet.
            dialog->setDirectory(QFileInfo(m_path).path());
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(m_path).fileName());
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog's own, protected there
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            questions.append(box->text());
            box->button(m_answer)->click();
        }
    }

    const QString m_path;
    const QString m_filter;
    const QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

} // namespace

void TestScopeParts::recordDialogAsksAboutEveryFile_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("there"); // of run.log, run.jsonl, run-frames.csv: those there before
    QTest::addColumn<bool>("yes"); // the answer to a question
    QTest::addColumn<QStringList>("asked"); // the files the question names
    QTest::addColumn<QStringList>("written");
    const QString log = QStringLiteral("Log (*.log)");
    const QString json = QStringLiteral("JSON lines (*.jsonl)");
    QTest::newRow("the frames' file there, kept")
        << log << QStringList {"run-frames.csv"} << false << QStringList {"run-frames.csv"} << QStringList();
    QTest::newRow("both there, replaced")
        << log << QStringList {"run.log", "run-frames.csv"} << true << QStringList {"run.log", "run-frames.csv"}
        << QStringList {"run.log", "run-frames.csv"};
    QTest::newRow("JSON lines, its extension")
        << json << QStringList {"run.log"} << false << QStringList() << QStringList {"run.jsonl", "run-frames.csv"};
}

void TestScopeParts::recordDialogAsksAboutEveryFile()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, there);
    QFETCH(bool, yes);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, written);
    QTemporaryDir dir;
    const QByteArray before = "the last run's\n";
    for (const QString &name : there) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    SScopeOptions options;
    options.settingsPath = dir.filePath("settings.ini");
    CScopeWindow window(options);
    auto *record = window.findChild<QAction *>(QStringLiteral("record"));
    QVERIFY(record);
    DialogAnswers answers(dir.filePath("run"), filter, yes ? QMessageBox::Yes : QMessageBox::No);
    record->trigger();

    // One question, naming every file there that the recording would write.
    QCOMPARE(answers.questions.size(), asked.isEmpty() ? 0 : 1);
    for (const QString &name : asked)
        QVERIFY2(answers.questions.first().contains(name), qPrintable(answers.questions.first()));
    QCOMPARE(window.recorder().isRecording(), !written.isEmpty());
    window.stopRecording();
    for (const QString &name : QStringList {"run.log", "run.jsonl", "run-frames.csv"}) {
        const QByteArray contents = contentsOf(dir.filePath(name));
        const QByteArray header = CRecorder::csvHeader().toUtf8() + '\n';
        if (written.contains(name))
            QCOMPARE(contents, QString(name).endsWith(".csv") ? header : QByteArray());
        else
            QCOMPARE(contents, there.contains(name) ? before : QByteArray("(none)"));
    }
}

void TestScopeParts::captureDialogAsksAndKeepsTheReplay_data()
{
    QTest::addColumn<bool>("replayed"); // the file is the capture a replay plays
    QTest::addColumn<bool>("yes"); // the answer to a question
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("captures");
    QTest::newRow("there, kept") << false << false << true << false;
    QTest::newRow("there, replaced") << false << true << true << true;
    QTest::newRow("the capture being replayed") << true << true << false << false;
}

void TestScopeParts::captureDialogAsksAndKeepsTheReplay()
{
    // The recording's rules: asked before a file is replaced, and the
    // capture being replayed is never replaced.
    QFETCH(bool, replayed);
    QFETCH(bool, yes);
    QFETCH(bool, asked);
    QFETCH(bool, captures);
    QTemporaryDir dir;
    const QString path = dir.filePath("run.jsonl");
    const QByteArray before = "the last run's capture\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    SScopeOptions options;
    options.settingsPath = dir.filePath("settings.ini");
    CScopeWindow window(options);
    CRecordBar *bar = window.recordBar();
    if (replayed)
        bar->setReplayPath(dir.path() + "/./run.jsonl");
    QSignalSpy messages(bar, &CRecordBar::message);
    auto *capture = window.findChild<QAction *>(QStringLiteral("capture"));
    QVERIFY(capture);
    DialogAnswers answers(path, QStringLiteral("Captures (*.jsonl)"), yes ? QMessageBox::Yes : QMessageBox::No);
    capture->trigger();

    QCOMPARE(answers.questions.size(), asked ? 1 : 0);
    if (asked)
        QVERIFY2(answers.questions.first().contains("run.jsonl"), qPrintable(answers.questions.first()));
    QCOMPARE(window.capture().isRecording(), captures);
    QCOMPARE(capture->isChecked(), captures);
    if (replayed) {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().first().toString().endsWith("run.jsonl is the capture being replayed"),
                 qPrintable(messages.first().first().toString()));
    }
    QString error;
    QVERIFY2(window.stopCapture(&error), qPrintable(error));
    if (!captures)
        QCOMPARE(contentsOf(path), before);
    else
        QVERIFY(contentsOf(path).startsWith("{\"kestrixCapture\":1"));
}

void TestScopeParts::recorderOpensBothBeforeEmptyingEither()
{
    // The frames' file cannot be written: the events' file stays as it was.
    QTemporaryDir dir;
    const QString events = dir.filePath("run.log");
    {
        QFile file(events);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    QVERIFY(QDir(dir.path()).mkdir("run-frames.csv"));
    CRecorder recorder;
    QString error;
    QVERIFY(!recorder.start(events, dir.filePath("run-frames.csv"), CRecorder::Format::Log, &error));
    QVERIFY2(error.startsWith("cannot write " + dir.filePath("run-frames.csv")), qPrintable(error));
    QVERIFY(!recorder.isRecording());
    QCOMPARE(contentsOf(events), QByteArray("kept\n"));
}

void TestScopeParts::recorderStopsOnTheFirstFailedWrite()
{
    // While it records, how long and how much, beside the Record action.
    SScopeOptions options;
    QTemporaryDir dir;
    options.settingsPath = dir.filePath("settings.ini");
    CScopeWindow window(options);
    CRecordBar *bar = window.recordBar();
    QString error;
    QVERIFY2(bar->start(dir.filePath("run"), CRecorder::Format::Log, &error), qPrintable(error));
    SHostEvent frame = SHostEvent::now(SHostEvent::Kind::FrameIn);
    for (int i = 0; i < 100; ++i)
        bar->write(frame);
    bar->flush();
    QVERIFY2(bar->progressText().contains(QRegularExpression("recording 0:0\\d, \\d+\\.\\d KB to run\\.log")),
             qPrintable(bar->progressText()));
    bar->stop();
    QVERIFY(bar->progressText().isEmpty());

    // A full disk: the first write that fails stops it, with the reason.
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full here");
    CRecorder recorder;
    QVERIFY2(recorder.start("/dev/full", "/dev/null", CRecorder::Format::Log, &error), qPrintable(error));
    recorder.write(frame);
    QVERIFY(!recorder.flush(&error));
    QCOMPARE(error, QStringLiteral("cannot write /dev/full: No space left on device"));
    QVERIFY(!recorder.isRecording());
}
