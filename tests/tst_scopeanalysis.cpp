// SPDX-License-Identifier: MIT
// What the scope makes of the frames: channels with names, units and scales
// and the channel file they are shared in (untrusted: every field checked),
// the trigger's sweeps on known waveforms, and the measurements of a view.
#include "cchannels.h"
#include "csamplehistory.h"
#include "cscopeplot.h"
#include "ctrigger.h"
#include "smeasurement.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

constexpr double Pi = 3.14159265358979323846;

// A history of `seconds` at `rate` frames a second, W1 given by `wave` of
// the frame's time; the other words 0.
struct Waveform
{
    Waveform(double rate, double seconds, const std::function<quint16(double)> &wave)
        : history(static_cast<int>(rate * seconds) + 64)
    {
        const int frames = static_cast<int>(std::lround(rate * seconds));
        for (int n = 0; n < frames; ++n)
            times.append(n / rate);
        for (double time : times) {
            const quint16 words[8] = {wave(time), 0, 0, 0, 0, 0, 0, 0};
            history.append(time, words);
        }
    }

    CSampleHistory history;
    QVector<double> times;
};

// W1 a sawtooth from 0 to 990 in steps of 10, one step every 10 ms: it
// rises through 500 at k + 0.5 s and falls back at each whole second.
quint16 sawtooth(double time)
{
    const int step = static_cast<int>(std::lround(time * 100)) % 100;
    return static_cast<quint16>(step * 10);
}

// Frames added to a history a few at a time, the trigger updated after
// each few as the redraw timer does; the times of the sweeps it took.
QVector<double> sweepsWhileFeeding(CSampleHistory &history, CTrigger &trigger, double rate, double seconds,
                                   const std::function<quint16(double)> &wave, double from = 0)
{
    QVector<double> sweeps;
    const int frames = static_cast<int>(std::lround(rate * seconds));
    for (int n = 0; n < frames; ++n) {
        const double time = from + n / rate;
        const quint16 words[8] = {wave(time), 0, 0, 0, 0, 0, 0, 0};
        history.append(time, words);
        if (n % 7 == 6 && trigger.update(time))
            sweeps.append(trigger.sweep().time);
    }
    return sweeps;
}

} // namespace

Q_DECLARE_METATYPE(CTrigger::Edge)
Q_DECLARE_METATYPE(CTrigger::Mode)

class TestScopeAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void channelFileIsCheckedFieldByField_data();
    void channelFileIsCheckedFieldByField();
    void channelFileRoundTripsAndAFailureChangesNothing();
    void triggerTakesSweepsOnAKnownWaveform_data();
    void triggerTakesSweepsOnAKnownWaveform();
    void triggerModesHoldRunOrStop();
    void triggerSeesNoCrossingAcrossAGap();
    void plotShowsEachSweepUntilTheNext();
    void measurementsOfKnownWaveforms_data();
    void measurementsOfKnownWaveforms();
};

void TestScopeAnalysis::channelFileIsCheckedFieldByField_data()
{
    QTest::addColumn<QByteArray>("channels"); // the list's entries
    QTest::addColumn<QString>("reason"); // empty: taken
    const auto row = [](const char *name, const char *entries, const char *reason) {
        QTest::newRow(name) << QByteArray(entries) << QString::fromUtf8(reason);
    };
    row("every field", R"({"word": 2, "name": "Supply", "unit": "V", "scale": 0.001, "offset": -1.5, "signed": true})",
        "");
    row("the word alone", R"({"word": 8})", "");
    row("none", "", "");
    row("not an object", R"(["W1"])", "entry 1 of \"channels\" is not an object");
    row("no word", R"({"name": "x"})", "\"word\" is not a number from 1 to 8");
    row("word 0", R"({"word": 0})", "\"word\" is not a number from 1 to 8");
    row("word 9", R"({"word": 9})", "\"word\" is not a number from 1 to 8");
    row("word 1.5", R"({"word": 1.5})", "\"word\" is not a number from 1 to 8");
    row("word as text", R"({"word": "1"})", "\"word\" is not a number from 1 to 8");
    row("a word twice", R"({"word": 3}, {"word": 3})", "word 3 has an entry already");
    row("empty name", R"({"word": 1, "name": ""})", "word 1: the name is empty");
    row("long name", R"({"word": 1, "name": "abcdefghijklmnopqrstuvwxy"})", "longer than 24 characters");
    row("name with a control character", R"({"word": 1, "name": "a\u001bb"})", "does not print");
    row("name with a line break", R"({"word": 1, "name": "a\nb"})", "does not print");
    // Characters beyond the Basic Multilingual Plane are two UTF-16 units each.
    row("name with a thermometer", R"({"word": 2, "name": "Temp \ud83c\udf21"})", "");
    row("name in mathematical bold", R"({"word": 3, "name": "\ud835\udc15 out"})", "");
    row("name a formula", R"j({"word": 1, "name": "=HYPERLINK(\"x\")"})j", "a spreadsheet takes for a formula");
    row("name with spaces round it", R"({"word": 1, "name": " x"})", "begins or ends with a space");
    row("name a number", R"({"word": 1, "name": 5})", "\"name\" is not text");
    row("unit too long", R"({"word": 1, "unit": "abcdefghijklm"})", "the unit is longer than 12 characters");
    row("scale 0", R"({"word": 1, "scale": 0})", "the scale is not a number");
    row("scale 1e10", R"({"word": 1, "scale": 1e10})", "the scale is not a number");
    row("scale past a double", R"({"word": 1, "scale": 1e999})", "not JSON");
    row("scale as text", R"({"word": 1, "scale": "2"})", "\"scale\" is not a number");
    row("offset 1e13", R"({"word": 1, "offset": -1e13})", "the offset is not a number");
    row("signed as text", R"({"word": 1, "signed": "yes"})", "\"signed\" is not true or false");
    row("a misspelt field", R"({"word": 1, "scael": 2})", "\"scael\" is not a field of a channel");
}

void TestScopeAnalysis::channelFileIsCheckedFieldByField()
{
    QFETCH(QByteArray, channels);
    QFETCH(QString, reason);
    const QByteArray file = R"({"format": "kestrix-scope channels", "version": 1, "channels": [)" + channels + "]}";
    CChannels::Set read = CChannels::standard();
    read[0].name = QStringLiteral("before");
    const CChannels::Set before = read;
    QString error;
    const bool taken = CChannels::fromJson(file, &read, &error);
    QVERIFY2(taken == reason.isEmpty(), qPrintable(error));
    if (!taken) {
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(read == before);
        return;
    }
    // Taken: the words without an entry are as a new scope has them.
    QCOMPARE(read[0].name, QStringLiteral("W1"));
    if (channels.contains("Supply")) {
        QCOMPARE(read[1].name, QStringLiteral("Supply"));
        QCOMPARE(read[1].unit, QStringLiteral("V"));
        QCOMPARE(read[1].scale, 0.001);
        QCOMPARE(read[1].offset, -1.5);
        QVERIFY(read[1].isSigned);
        QCOMPARE(read[1].value(0xFFFF), -0.001 - 1.5);
    }
}

void TestScopeAnalysis::channelFileRoundTripsAndAFailureChangesNothing()
{
    const auto reason = [](const QByteArray &file) {
        CChannels::Set read;
        QString error;
        return CChannels::fromJson(file, &read, &error) ? QString() : error;
    };
    QVERIFY(reason("not json").startsWith(QLatin1String("not JSON")));
    QCOMPARE(reason("[]"), QStringLiteral("not a JSON object"));
    QVERIFY(reason(R"({"format": "something else", "version": 1, "channels": []})").startsWith("not a channel file"));
    QVERIFY(reason(R"({"format": "kestrix-scope channels", "version": 2, "channels": []})").contains("version"));
    QVERIFY(reason(R"({"format": "kestrix-scope channels", "version": 1, "channels": {}})").contains("not a list"));
    QVERIFY(reason(R"({"format": "kestrix-scope channels", "version": 1, "channels": [], "x": 1})")
                .contains("\"x\" is not a field of a channel file"));
    QByteArray nine = R"({"format": "kestrix-scope channels", "version": 1, "channels": [)";
    for (int word = 1; word <= 9; ++word)
        nine += QByteArray(word > 1 ? "," : "") + R"({"word": )" + QByteArray::number(std::min(word, 8)) + "}";
    QCOMPARE(reason(nine + "]}"), QStringLiteral("more than 8 channels"));
    // A file larger than any channel file is refused before it is parsed.
    QByteArray large = R"({"format": "kestrix-scope channels", "version": 1, "channels": []})";
    large += QByteArray(CChannels::MaxFileBytes, ' ');
    QVERIFY(reason(large).startsWith(QLatin1String("larger than a channel file can be")));

    // Written and read back: the same channels.
    QTemporaryDir dir;
    CChannels channels;
    SChannel pressure;
    pressure.name = QStringLiteral("Pressure");
    pressure.unit = QStringLiteral("kPa");
    pressure.scale = -0.25;
    pressure.offset = 101.3;
    QVERIFY(channels.set(4, pressure));
    QString error;
    QVERIFY(!channels.set(5, SChannel(), &error)); // no name
    QCOMPARE(error, QStringLiteral("the name is empty"));
    const QString path = dir.filePath(QStringLiteral("team.json"));
    QVERIFY2(channels.save(path, &error), qPrintable(error));
    CChannels loaded;
    QSignalSpy changed(&loaded, &CChannels::changed);
    QVERIFY2(loaded.load(path, &error), qPrintable(error));
    QVERIFY(loaded.all() == channels.all());
    QCOMPARE(changed.count(), 1);

    // A file that fails leaves every channel as it was.
    QFile broken(dir.filePath(QStringLiteral("broken.json")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(R"({"format": "kestrix-scope channels", "version": 1, "channels": [{"word": 1, "name": "ok"},
                   {"word": 2, "scale": 0}]})");
    broken.close();
    QVERIFY(!loaded.load(broken.fileName(), &error));
    QVERIFY2(error.contains(QLatin1String("broken.json: word 2: the scale")), qPrintable(error));
    QVERIFY(loaded.all() == channels.all());
    QVERIFY(!loaded.load(dir.filePath(QStringLiteral("none.json")), &error));
    QVERIFY2(error.startsWith(QLatin1String("cannot read ")), qPrintable(error));
}

void TestScopeAnalysis::triggerTakesSweepsOnAKnownWaveform_data()
{
    QTest::addColumn<CTrigger::Edge>("edge");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("window");
    QTest::addColumn<double>("position");
    QTest::addColumn<QVector<double>>("sweeps"); // the crossings they hold
    const auto rising = CTrigger::Edge::Rising;
    // The rise through 500 at k + 0.5 s; each sweep ends before the next.
    QTest::newRow("rising, short window")
        << rising << 500.0 << 0.5 << 0.25 << QVector<double> {0.5, 1.5, 2.5, 3.5, 4.5};
    // A sweep 2 s long ends after the next rise: that one is skipped.
    QTest::newRow("rising, a window longer than the period")
        << rising << 500.0 << 2.0 << 0.25 << QVector<double> {0.5, 2.5};
    QTest::newRow("rising, the crossing at the window's end")
        << rising << 500.0 << 0.5 << 1.0 << QVector<double> {0.5, 1.5, 2.5, 3.5, 4.5};
    // Between 490 and 500: a tenth of the way from the frame before.
    QTest::newRow("rising, between two frames")
        << rising << 491.0 << 0.5 << 0.5 << QVector<double> {0.491, 1.491, 2.491, 3.491, 4.491};
    // The fall from 990 to 0, 500 crossed half way between k + 0.99 and k + 1.
    const double fall = 0.99 + 0.01 * 490.0 / 990.0;
    QTest::newRow("falling") << CTrigger::Edge::Falling << 500.0 << 0.5 << 0.5
                             << QVector<double> {fall, 1 + fall, 2 + fall, 3 + fall};
    QTest::newRow("a level never crossed") << rising << 2000.0 << 0.5 << 0.5 << QVector<double> {};
}

void TestScopeAnalysis::triggerTakesSweepsOnAKnownWaveform()
{
    QFETCH(CTrigger::Edge, edge);
    QFETCH(double, level);
    QFETCH(double, window);
    QFETCH(double, position);
    QFETCH(QVector<double>, sweeps);
    CSampleHistory history(1 << 12);
    CTrigger trigger(history);
    CTrigger::Settings settings;
    settings.mode = CTrigger::Mode::Normal;
    settings.channel = 0;
    settings.edge = edge;
    settings.level = level;
    settings.windowSeconds = window;
    settings.position = position;
    trigger.setSettings(settings, SChannel::standard(0));
    const QVector<double> taken = sweepsWhileFeeding(history, trigger, 100, 5.2, sawtooth);
    QCOMPARE(taken.size(), sweeps.size());
    for (int i = 0; i < sweeps.size(); ++i)
        QVERIFY2(std::abs(taken[i] - sweeps[i]) < 1e-9, qPrintable(QString::number(taken[i], 'f', 6)));
    if (sweeps.isEmpty()) {
        QVERIFY(!trigger.sweep().valid);
        QCOMPARE(trigger.stateText(), QStringLiteral("waiting for a trigger"));
        return;
    }
    // The view a sweep gives: its crossing at the position asked for.
    const CTrigger::Sweep &last = trigger.sweep();
    QCOMPARE(last.t0, last.time - position * window);
    QCOMPARE(last.t1, last.time + (1 - position) * window);
    QVERIFY(!trigger.viewRuns());
}

void TestScopeAnalysis::triggerModesHoldRunOrStop()
{
    CSampleHistory history(1 << 12);
    CTrigger trigger(history);
    CTrigger::Settings settings;
    settings.channel = 0;
    settings.level = 500;
    settings.windowSeconds = 0.5;

    // Single: one sweep, then nothing until armed again.
    settings.mode = CTrigger::Mode::Single;
    trigger.setSettings(settings, SChannel::standard(0));
    QCOMPARE(sweepsWhileFeeding(history, trigger, 100, 3, sawtooth), QVector<double> {0.5});
    QCOMPARE(trigger.state(), CTrigger::State::Stopped);
    QVERIFY(trigger.stateText().startsWith(QLatin1String("stopped: sweep 1 at 0.500 s")));
    trigger.arm();
    QCOMPARE(sweepsWhileFeeding(history, trigger, 100, 2, sawtooth, 3), QVector<double> {3.5});

    // Auto: the view runs until the first sweep, and again once no sweep
    // has come for a while (AutoAfterSeconds, beyond twice the window).
    history.clear();
    settings.mode = CTrigger::Mode::Auto;
    trigger.setSettings(settings, SChannel::standard(0));
    QVERIFY(trigger.viewRuns());
    QCOMPARE(sweepsWhileFeeding(history, trigger, 100, 1.3, sawtooth).size(), 1);
    QVERIFY(!trigger.viewRuns());
    const double end = trigger.sweep().t1;
    trigger.update(end + CTrigger::AutoAfterSeconds * 0.9);
    QVERIFY(!trigger.viewRuns());
    trigger.update(end + CTrigger::AutoAfterSeconds * 1.1);
    QVERIFY(trigger.viewRuns());
    QCOMPARE(trigger.stateText(), QStringLiteral("auto: no trigger, running free"));
    // A crossing again: sweeps are shown again.
    QCOMPARE(sweepsWhileFeeding(history, trigger, 100, 1, sawtooth, 3), QVector<double> {3.5});
    QVERIFY(!trigger.viewRuns());

    // Normal: the last sweep stays, however long nothing comes.
    history.clear();
    settings.mode = CTrigger::Mode::Normal;
    trigger.setSettings(settings, SChannel::standard(0));
    QVERIFY(!trigger.viewRuns());
    QCOMPARE(sweepsWhileFeeding(history, trigger, 100, 1.3, sawtooth).size(), 1);
    trigger.update(100);
    QVERIFY(!trigger.viewRuns());
    QCOMPARE(trigger.sweep().time, 0.5);
    QCOMPARE(trigger.stateText(), QStringLiteral("sweep 1 at 0.500 s"));

    // A sweep whose frames never come ends on the clock.
    history.clear();
    trigger.setSettings(settings, SChannel::standard(0));
    sweepsWhileFeeding(history, trigger, 100, 0.6, sawtooth);
    QCOMPARE(trigger.state(), CTrigger::State::Filling);
    QVERIFY(!trigger.update(0.8));
    QVERIFY(trigger.update(0.9));
    QCOMPARE(trigger.sweep().time, 0.5);

    // Frames that gave way unread are not searched, and do not break it.
    CSampleHistory small(64);
    CTrigger fast(small);
    fast.setSettings(settings, SChannel::standard(0));
    for (int n = 0; n < 400; ++n) {
        const quint16 words[8] = {sawtooth(n / 100.0), 0, 0, 0, 0, 0, 0, 0};
        small.append(n / 100.0, words);
    }
    QVERIFY(fast.update(3.99));
    QVERIFY(fast.sweep().time >= small.time(0));
}

void TestScopeAnalysis::triggerSeesNoCrossingAcrossAGap()
{
    // Low before the port went away, high after it came back: no edge.
    CSampleHistory history(1024);
    CTrigger trigger(history);
    CTrigger::Settings settings;
    settings.mode = CTrigger::Mode::Normal;
    settings.channel = 0;
    settings.level = 500;
    settings.windowSeconds = 0.2;
    trigger.setSettings(settings, SChannel::standard(0));
    const quint16 low[8] = {100};
    const quint16 high[8] = {900};
    for (int n = 0; n < 50; ++n)
        history.append(n / 100.0, low);
    history.breakLine();
    for (int n = 50; n < 100; ++n)
        history.append(n / 100.0, high);
    QVERIFY(!trigger.update(1.0));
    QCOMPARE(trigger.state(), CTrigger::State::Waiting);
    // Within a stretch it is one, half way between the two frames.
    history.append(1.0, low);
    history.append(1.01, high);
    QVERIFY(trigger.update(1.3));
    QCOMPARE(trigger.sweep().time, 1.005);
}

void TestScopeAnalysis::plotShowsEachSweepUntilTheNext()
{
    CSampleHistory history(1 << 12);
    CScopePlot plot(history);
    plot.resize(800, 400);
    plot.setWindowSeconds(0.5);
    CTrigger::Settings settings;
    settings.mode = CTrigger::Mode::Normal;
    settings.channel = 0;
    settings.level = 500;
    settings.position = 0.2;
    plot.setTrigger(settings);
    int frames = 0;
    const auto feedUntil = [&](double until) {
        for (; frames <= std::lround(until * 100); ++frames) {
            const quint16 words[8] = {sawtooth(frames / 100.0), 0, 0, 0, 0, 0, 0, 0};
            history.append(frames / 100.0, words);
        }
        plot.refresh(until);
    };
    const auto shows = [&plot](double t0, double t1) {
        const QwtInterval shown = plot.axisInterval(QwtPlot::xBottom);
        return std::abs(shown.minValue() - t0) < 1e-9 && std::abs(shown.maxValue() - t1) < 1e-9;
    };
    // Before the first sweep, a Normal trigger leaves the view where it was.
    feedUntil(0.1);
    const QwtInterval before = plot.axisInterval(QwtPlot::xBottom);
    feedUntil(0.7);
    QVERIFY(shows(before.minValue(), before.maxValue()));
    feedUntil(0.9);
    QVERIFY(shows(0.4, 0.9));
    // Held while the next one fills, then the next.
    feedUntil(1.8);
    QVERIFY(shows(0.4, 0.9));
    feedUntil(1.95);
    QVERIFY(shows(1.4, 1.9));
    QVERIFY(plot.pointsDrawn() > 0);
    // The measurements are of the sweep: W1 rose from 400 to 890 in it.
    QCOMPARE(plot.measurements()[0].min, 400.0);
    QCOMPARE(plot.measurements()[0].max, 890.0);
    // Off: the view runs with the clock again.
    settings.mode = CTrigger::Mode::Off;
    plot.setTrigger(settings);
    feedUntil(3.0);
    QVERIFY(shows(2.5, 3.0));
}

void TestScopeAnalysis::measurementsOfKnownWaveforms_data()
{
    // 1000 frames a second for 3 s of W1 = 32768 + 10000 wave(2 Hz), read as
    // volts: 0.001 V a step, 0 V at 32768. The view is the whole 3 s.
    QTest::addColumn<QString>("wave");
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("rms");
    QTest::addColumn<double>("frequency"); // 0: none
    const double sineRms = 10 / std::sqrt(2.0);
    QTest::newRow("sine, every frame drawn") << "sine" << 2.0 << 2000 << sineRms << 2.0;
    QTest::newRow("sine, 7.5 frames a column") << "sine" << 2.0 << 400 << sineRms << 2.0;
    QTest::newRow("sine, noisy") << "noisy sine" << 2.0 << 400 << sineRms << 2.0;
    QTest::newRow("square") << "square" << 2.0 << 400 << 10.0 << 2.0;
    QTest::newRow("flat") << "flat" << 2.0 << 400 << 0.0 << 0.0;
    QTest::newRow("5 frames a period, every frame drawn") << "sine" << 200.0 << 2000 << sineRms << 200.0;
    // A column holds more than a period: only a bound is known.
    QTest::newRow("5 frames a period, 7.5 frames a column") << "sine" << 200.0 << 400 << sineRms << 0.0;
}

void TestScopeAnalysis::measurementsOfKnownWaveforms()
{
    QFETCH(QString, wave);
    QFETCH(double, hz);
    QFETCH(int, columns);
    QFETCH(double, rms);
    QFETCH(double, frequency);
    const auto shape = [&wave, hz](double time) -> double {
        const double phase = 2 * Pi * hz * time;
        if (wave == QLatin1String("square"))
            return std::sin(phase) >= 0 ? 1 : -1;
        if (wave == QLatin1String("flat"))
            return 0;
        // Noise of a twentieth of the amplitude, the same on every run.
        const double noise = wave.startsWith(QLatin1String("noisy")) ? 0.05 * std::sin(time * 7919.0) : 0;
        return std::sin(phase) + noise;
    };
    Waveform waveform(1000, 3,
                      [&](double time) { return static_cast<quint16>(std::lround(32768 + 10000 * shape(time))); });
    SChannel volts;
    volts.name = QStringLiteral("Out");
    volts.unit = QStringLiteral("V");
    volts.scale = 0.001;
    volts.offset = -32.768;
    const CSampleHistory &history = waveform.history;
    const CSampleHistory::Columns view = history.columns(0, 3, columns);
    QCOMPARE(view.reduced, columns < 1500);
    QVector<int> breaks;
    const QVector<QPointF> points = history.points(0, false, view, &breaks);
    const SMeasurement measured = SMeasurement::measure(history, 0, volts, view, points, breaks);

    QCOMPARE(measured.frames, qint64(3000));
    QVERIFY2(std::abs(measured.mean) < 0.05, qPrintable(QString::number(measured.mean)));
    QVERIFY2(std::abs(measured.rms - rms) < 0.05, qPrintable(QString::number(measured.rms)));
    QVERIFY2(std::abs(measured.frequency - frequency) < 0.02 * std::max(frequency, 1.0),
             qPrintable(QString::number(measured.frequency)));
    if (frequency == 0 && hz > 0 && wave != QLatin1String("flat"))
        QVERIFY2(measured.frequencyAbove > 0 && measured.frequencyAbove < hz,
                 qPrintable(QString::number(measured.frequencyAbove)));

    // Against a plain pass over the frames, the rest is exact.
    double sum = 0, squares = 0;
    double low = 1e9, high = -1e9;
    for (int i = 0; i < history.size(); ++i) {
        const double value = volts.value(static_cast<quint16>(history.value(0, i, false)));
        sum += value;
        squares += value * value;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    QCOMPARE(measured.min, low);
    QCOMPARE(measured.max, high);
    QCOMPARE(measured.peakToPeak, high - low);
    QVERIFY(std::abs(measured.mean - sum / 3000) < 1e-9);
    QVERIFY(std::abs(measured.rms - std::sqrt(squares / 3000)) < 1e-9);
}

QTEST_MAIN(TestScopeAnalysis)
#include "tst_scopeanalysis.moc"
