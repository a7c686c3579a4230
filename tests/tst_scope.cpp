// SPDX-License-Identifier: MIT
// kestrix-scope's window end to end, on the offscreen platform, against the
// real simulated device on a pseudo-terminal: what the device sends reaches
// the tables and the plot, sends bring their replies, a device that goes
// away is waited for and leaves a gap, a paused view holds at full rate,
// nothing is redrawn while nothing changes, a flood leaves memory flat, the
// settings come back, a run is captured and replayed, the line's settings
// and control lines say what the port cannot do, and a picture of the
// window is written to the build tree.
#include "ccapturefile.h"
#include "ccapturerecorder.h"
#include "cchannelseditor.h"
#include "ceventtablemodel.h"
#include "cplotpanel.h"
#include "cportbar.h"
#include "crecordbar.h"
#include "crecorder.h"
#include "creplaybar.h"
#include "cscopeplot.h"
#include "cscopestatusbar.h"
#include "cscopewindow.h"
#include "csendpanel.h"
#include "cterminalview.h"
#include "ctriggerbar.h"

#include "asan.h"
#include "csimulateddevice.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <set>

#include <unistd.h>

namespace {

constexpr int DeviceTimeoutMs = 20000;

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

bool tableHoldsFrame(const CEventTableModel &table, quint8 data0, const quint16 *words)
{
    for (int row = 0; row < table.rowCount(); ++row) {
        const SComFrame &frame = table.eventAt(row).frame;
        if (frame.m_data0 == data0 && std::equal(words, words + 8, frame.m_words))
            return true;
    }
    return false;
}

bool tableHoldsPacket(const CEventTableModel &table, quint16 code)
{
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.eventAt(row).packet.m_code == code)
            return true;
    }
    return false;
}

} // namespace

class TestScope : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsEverythingTheDeviceSends();
    void countsNothingLostThatIsOnItsWay();
    void countsStartAgainWithEachPort();
    void editorsBringReplyAndAck();
    void recordsFromTheMomentChosen_data();
    void recordsFromTheMomentChosen();
    void recordingHoldsEveryFrameUpToTheClose();
    void waitsForADeviceThatWentAway();
    void pauseHoldsTheViewAtFullRate();
    void redrawsNothingWhileNothingChanges_data();
    void redrawsNothingWhileNothingChanges();
    void floodKeepsHistoryAtItsCap();
    void remembersPortBaudAndChannels();
    void theLineSaysWhatThePortCannotDo();
    void capturesAndReplaysInTheWindow();
    void captureStopsOnTheFirstFailedWrite();
    void refusesABadCaptureOnTheCommandLine();
    void picture();

private:
    // A window on the offscreen platform with its own settings file,
    // started: with no port given it opens the simulated device.
    CScopeWindow *startWindow(SScopeOptions options = SScopeOptions(), const QSize &size = QSize(1400, 900));

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CScopeWindow> m_window;
};

void TestScope::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestScope::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

CScopeWindow *TestScope::startWindow(SScopeOptions options, const QSize &size)
{
    options.libraryPath = QStringLiteral(KESTRIX_LIBRARY_FILE);
    if (options.settingsPath.isEmpty())
        options.settingsPath = m_dir->filePath(QStringLiteral("scope.ini"));
    m_window = std::make_unique<CScopeWindow>(options);
    m_window->resize(size);
    m_window->show();
    QString error;
    if (!m_window->start(&error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return m_window.get();
}

void TestScope::showsEverythingTheDeviceSends()
{
    SScopeOptions options;
    options.simulator.framesPerSecond = 400;
    CScopeWindow *window = startWindow(options);
    QVERIFY(window);
    QCOMPARE(window->connection(), CScopeWindow::Connection::Open);
    ISessionDevice *device = window->simulatedDevice();
    QVERIFY(device);
    QTRY_VERIFY_WITH_TIMEOUT(device->counts().framesSent >= 400, DeviceTimeoutMs);
    device->setStreamPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(device->streamIdle(), DeviceTimeoutMs);

    const SDeviceCounts sent = device->counts();
    QTRY_COMPARE_WITH_TIMEOUT(window->frameTable()->total(), qint64(sent.goodFramesSent()), DeviceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->packetTable()->total(), qint64(sent.goodPacketsSent()), DeviceTimeoutMs);
    QCOMPARE(window->history().appended(), qint64(sent.goodFramesSent()));
    QTRY_COMPARE(window->frameTable()->rowCount(),
                 int(std::min<qint64>(sent.goodFramesSent(), window->frameTable()->maxRows())));
    QTRY_COMPARE_WITH_TIMEOUT(window->scopeStatusBar()->lostText(), QStringLiteral("lost 0 frames, 0 packets"), 5000);
    QCOMPARE(window->host().counts().framesDropped, 0);

    // With the whole run in view the plot draws every frame of every channel.
    window->plotPanel()->setPaused(true);
    window->plot()->setAxisScale(QwtPlot::xBottom, -1, window->history().time(window->history().size() - 1) + 1);
    window->plot()->refresh(0);
    QCOMPARE(window->plot()->pointsDrawn(), 8 * sent.goodFramesSent());
}

void TestScope::countsStartAgainWithEachPort()
{
    // The status bar counts what came since the port was opened, the frames
    // whose checksum failed among them: every one the device spoilt.
    SScopeOptions options;
    options.simulator.framesPerSecond = 400;
    CScopeWindow *window = startWindow(options);
    QVERIFY(window);
    for (int open = 0; open < 2; ++open) {
        if (open == 1)
            QVERIFY(window->openPort(CPortBar::SimulatedDevice, 115200));
        ISessionDevice *device = window->simulatedDevice();
        QVERIFY(device);
        QTRY_VERIFY_WITH_TIMEOUT(device->counts().badFramesSent >= 5, DeviceTimeoutMs);
        device->setStreamPaused(true);
        QTRY_VERIFY_WITH_TIMEOUT(device->streamIdle(), DeviceTimeoutMs);
        const SDeviceCounts sent = device->counts();
        const QString expected = QStringLiteral("in %1 B").arg(sent.bytesSent);
        const QString frames =
            QStringLiteral("frames %1 (%2 bad checksum)").arg(sent.goodFramesSent()).arg(sent.badFramesSent);
        const QString packets = QStringLiteral("packets %1").arg(sent.goodPacketsSent());
        QTRY_VERIFY_WITH_TIMEOUT(window->scopeStatusBar()->countsText().contains(frames), DeviceTimeoutMs);
        const QString counts = window->scopeStatusBar()->countsText();
        QVERIFY2(sent.bytesSent >= 10 * 1024 || counts.startsWith(expected), qPrintable(counts));
        QVERIFY2(counts.contains(packets), qPrintable(counts));
    }
}

void TestScope::editorsBringReplyAndAck()
{
    CScopeWindow *window = startWindow();
    QVERIFY(window);
    CSendPanel *panel = window->sendPanel();
    // Words clear of the sync byte 0xCA, so that the echo holds no packet.
    const quint16 words[8] = {0x0102, 0x0304, 0x0506, 0x0708, 0x1112, 0x1314, 0x1516, 0x1718};
    panel->findChild<QSpinBox *>(QStringLiteral("frameData"))->setValue(0x20);
    for (int w = 0; w < 8; ++w)
        panel->findChild<QSpinBox *>(QStringLiteral("frameW%1").arg(w + 1))->setValue(words[w]);
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("frameSend")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(tableHoldsFrame(*window->frameTable(), 0x21, words), DeviceTimeoutMs);

    panel->findChild<QLineEdit *>(QStringLiteral("packetCode"))->setText(QStringLiteral("0110"));
    panel->findChild<QLineEdit *>(QStringLiteral("packetPayload"))->setText(QStringLiteral("AA 55"));
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("packetSend")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(tableHoldsPacket(*window->packetTable(), 0x8110), DeviceTimeoutMs);

    QTRY_COMPARE_WITH_TIMEOUT(window->simulatedDevice()->counts().framesReceived, 1, DeviceTimeoutMs);
    QCOMPARE(window->simulatedDevice()->counts().packetsReceived, 1);
    QCOMPARE(window->host().counts().framesOut, 1);
    QCOMPARE(window->host().counts().packetsOut, 1);
}

void TestScope::countsNothingLostThatIsOnItsWay()
{
    // Flooding, frames are always on their way; none is lost, and none may
    // be shown as lost, at any look while the stream runs.
    SScopeOptions options;
    options.simulator.framesPerSecond = 0;
    CScopeWindow *window = startWindow(options);
    QVERIFY(window);
    ISessionDevice *device = window->simulatedDevice();
    QVERIFY(device);
    QStringList shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown.append(window->scopeStatusBar()->lostText()),
                              device->counts().framesSent >= 300000 && shown.size() >= 40),
                             DeviceTimeoutMs);
    for (const QString &text : qAsConst(shown))
        QVERIFY2(text.isEmpty() || text.startsWith(QLatin1String("lost 0 frames,")), qPrintable(text));
}

void TestScope::recordsFromTheMomentChosen_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("frameLine"); // what an event line of a frame holds
    QTest::newRow("log") << "run.log"
                         << " frame ";
    QTest::newRow("JSON lines") << "run.jsonl"
                                << "\"event\":\"frame\"";
}

void TestScope::recordsFromTheMomentChosen()
{
    QFETCH(QString, file);
    QFETCH(QString, frameLine);
    SScopeOptions options;
    options.simulator.framesPerSecond = 200;
    CScopeWindow *window = startWindow(options);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->frameTable()->total() >= 20, DeviceTimeoutMs);
    // The terminal shows the bytes as they came.
    QTRY_VERIFY_WITH_TIMEOUT(window->terminal()->text().contains(QLatin1String(" rx ")), DeviceTimeoutMs);

    // The frames' file names the channels as they are when it starts.
    SChannel sine;
    sine.name = QStringLiteral("Sine");
    sine.unit = QStringLiteral("mV");
    sine.scale = 0.5;
    QVERIFY(window->plot()->channels().set(1, sine));
    const QString events = m_dir->filePath(file);
    QString error;
    QVERIFY2(window->startRecording(events, &error), qPrintable(error));
    sine.name = QStringLiteral("Later");
    QVERIFY(window->plot()->channels().set(1, sine));
    QTRY_VERIFY_WITH_TIMEOUT(window->recorder().framesWritten() >= 20, DeviceTimeoutMs);
    window->stopRecording();
    const qint64 recorded = window->recorder().framesWritten();
    QVERIFY(recorded < window->frameTable()->total()); // not the frames before it started

    QFile csv(CRecorder::framesPathFor(events));
    QVERIFY(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> rows = csv.readAll().trimmed().split('\n');
    QCOMPARE(rows.first(), QByteArray("time,data0,W1,Sine (mV),W3,W4,W5,W6,W7,W8"));
    QCOMPARE(rows.size() - 1, int(recorded));
    QCOMPARE(rows.at(1).split(',').size(), 10);
    // The sine's values are halves of its words.
    const double sineValue = rows.at(1).split(',').at(3).toDouble();
    QCOMPARE(sineValue * 2, std::round(sineValue * 2));
    QFile log(events);
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
    int frameLines = 0;
    for (const QByteArray &line : log.readAll().split('\n'))
        frameLines += line.contains(frameLine.toUtf8()) ? 1 : 0;
    QCOMPARE(frameLines, int(recorded));
}

void TestScope::recordingHoldsEveryFrameUpToTheClose()
{
    // Flooding, frames are always on their way through the inbox: those
    // that came in before the close belong in the recording that stops
    // right after it.
    SScopeOptions options;
    options.simulator.framesPerSecond = 0;
    CScopeWindow *window = startWindow(options);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->frameTable()->total() > 0, DeviceTimeoutMs);
    const qint64 before = window->frameTable()->total();
    QString error;
    QVERIFY2(window->startRecording(m_dir->filePath(QStringLiteral("close.log")), &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(window->recorder().framesWritten() >= 1000, DeviceTimeoutMs);
    window->closePort();
    window->stopRecording();
    // Anything still on its way would reach the table, not the file.
    const CKestrixHost &host = window->host();
    QTRY_COMPARE_WITH_TIMEOUT(host.counts().framesIn + host.counts().framesDropped, host.counts().framesCountedByTool,
                              DeviceTimeoutMs);
    QCOMPARE(window->recorder().framesWritten(), window->frameTable()->total() - before);
}

void TestScope::waitsForADeviceThatWentAway()
{
    // The port is a link, as udev or socat keep one: the device comes back
    // under the same name on another pseudo-terminal.
    const QString link = m_dir->filePath(QStringLiteral("ttyKESTRIX"));
    // Not there yet when Open is pressed: with Reconnect it is waited for.
    SScopeOptions options;
    options.portName = link;
    CScopeWindow *window = startWindow(options);
    QVERIFY(window);
    QCOMPARE(window->connection(), CScopeWindow::Connection::WaitingForPort);
    auto first = std::make_unique<CSimulatedDevice>();
    QVERIFY(QFile::link(first->portName(), link));
    first->start();
    QTRY_COMPARE_WITH_TIMEOUT(window->connection(), CScopeWindow::Connection::Open, DeviceTimeoutMs);
    QVERIFY2(window->scopeStatusBar()->stateText().startsWith(QLatin1String("open ")),
             qPrintable(window->scopeStatusBar()->stateText()));
    QTRY_VERIFY_WITH_TIMEOUT(window->frameTable()->total() > 0, DeviceTimeoutMs);

    first->unplug();
    // The link goes with the device, as udev removes it: left behind, it
    // would name the next pseudo-terminal made, another test's perhaps.
    QVERIFY(QFile::remove(link));
    QTRY_COMPARE_WITH_TIMEOUT(window->connection(), CScopeWindow::Connection::WaitingForPort, DeviceTimeoutMs);
    QVERIFY2(window->scopeStatusBar()->stateText().startsWith(QLatin1String("lost ")),
             qPrintable(window->scopeStatusBar()->stateText()));
    QVERIFY(window->scopeStatusBar()->stateText().contains(QLatin1String("waiting for it to come back")));
    const qint64 framesBefore = window->frameTable()->total();

    CSimulatedDevice second;
    QVERIFY(QFile::link(second.portName(), link));
    second.start();
    QTRY_COMPARE_WITH_TIMEOUT(window->connection(), CScopeWindow::Connection::Open, DeviceTimeoutMs);
    QVERIFY2(window->scopeStatusBar()->stateText().startsWith(QLatin1String("reopened ")),
             qPrintable(window->scopeStatusBar()->stateText()));
    QTRY_VERIFY_WITH_TIMEOUT(window->frameTable()->total() > framesBefore, DeviceTimeoutMs);
    // No line joins the frames from before and after the time it was gone.
    const CSampleHistory &history = window->history();
    QVERIFY(history.stretchStartIn(0, history.size()));
    window->closePort();
}

void TestScope::pauseHoldsTheViewAtFullRate()
{
    // A small history, filled many times over a second at full rate: the
    // paused view keeps its frames while the device goes on.
    SScopeOptions options;
    options.historyFrames = 1 << 16;
    options.simulator.framesPerSecond = 0;
    CScopeWindow *window = startWindow(options);
    QVERIFY(window);
    const CSampleHistory &history = window->history();
    QTRY_VERIFY_WITH_TIMEOUT(history.appended() > 2 * history.capacity(), DeviceTimeoutMs);
    window->plotPanel()->setPaused(true);
    const double oldest = history.time(0);
    const double newest = history.time(history.size() - 1);
    const qint64 framesAtPause = window->host().counts().framesIn;
    QTRY_VERIFY_WITH_TIMEOUT(window->host().counts().framesIn > framesAtPause + 4 * history.capacity(),
                             DeviceTimeoutMs);
    QCOMPARE(history.time(0), oldest);
    QCOMPARE(history.time(history.size() - 1), newest);
    QTRY_VERIFY_WITH_TIMEOUT(window->scopeStatusBar()->historyText().contains(QLatin1String("not kept")),
                             DeviceTimeoutMs);
    QVERIFY(window->plot()->pointsDrawn() > 0);
    // The window is longer than the history reaches, and says so.
    QVERIFY2(window->scopeStatusBar()->historyText().contains(QLatin1String("plot: last ")),
             qPrintable(window->scopeStatusBar()->historyText()));
    QVERIFY(window->grab().save(QStringLiteral(KESTRIX_BUILD_DIR "/scope-paused.png")));

    // Resumed, the newest frames come in again.
    window->plotPanel()->setPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(history.time(0) > newest, DeviceTimeoutMs);
    window->closePort();
}

void TestScope::redrawsNothingWhileNothingChanges_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("a port that does not open") << false;
    QTest::newRow("a port waited for") << true;
}

void TestScope::redrawsNothingWhileNothingChanges()
{
    // A port that is not there: nothing comes, nothing moves.
    QFETCH(bool, reconnect);
    QSettings(m_dir->filePath(QStringLiteral("scope.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("reconnect"), reconnect);
    SScopeOptions options;
    options.portName = QStringLiteral("/nonexistent/ttyKESTRIX");
    CScopeWindow *window = startWindow(options);
    QVERIFY(window);
    QCOMPARE(window->connection(),
             reconnect ? CScopeWindow::Connection::WaitingForPort : CScopeWindow::Connection::Closed);
    const auto replotsOver = [window](int redraws) {
        const int before = window->plot()->replots();
        QTest::qWait(redraws * CScopeWindow::RedrawIntervalMs);
        return window->plot()->replots() - before;
    };
    replotsOver(3); // the first view, and its axes' labels settling
    QCOMPARE(replotsOver(20), 0);

    // Frames that come at a paused view of the past are not in it.
    window->openPort(CPortBar::SimulatedDevice, 115200);
    QTRY_VERIFY_WITH_TIMEOUT(window->history().size() > 0, DeviceTimeoutMs);
    window->plotPanel()->setPaused(true);
    window->plot()->setAxisScale(QwtPlot::xBottom, -20, -10);
    window->plot()->replot();
    replotsOver(3);
    const qint64 frames = window->history().appended();
    QCOMPARE(replotsOver(20), 0);
    QVERIFY(window->history().appended() > frames);
    window->closePort();
}

void TestScope::floodKeepsHistoryAtItsCap()
{
    // A device faster than a busy window takes frames, but slower than the
    // library does, into a small history and a small inbox. The window's
    // thread stalls now and then, as on a loaded desktop: the inbox fills
    // meanwhile and thins the frames out, while nothing before it piles up.
    // Every bounded buffer of the scope's own is full long before the first
    // measure, so what grows after it has no bound.
    SScopeOptions options;
    options.historyFrames = 1024;
    options.inboxEvents = 1024;
    options.simulator.framesPerSecond = 300000;
    options.simulator.splitPauseMs = 0;
    CScopeWindow *window = startWindow(options);
    QVERIFY(window);
    const CSampleHistory &history = window->history();
    const auto floodWhileStalling = [&history](qint64 frames) {
        QElapsedTimer deadline;
        deadline.start();
        while (history.appended() < frames && deadline.elapsed() < 120000) {
            QThread::msleep(100); // the window's thread busy elsewhere
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return history.appended() >= frames;
    };
    // What became of the frames when the history does not fill in time.
    const auto counts = [window, &history](qint64 frames) {
        const CKestrixHost::Counts &host = window->host().counts();
        return QStringLiteral("history took %1 of %2 frames; the host took %3 frames and %4 packets, the inbox "
                              "thinned out %5 frames and %6 packets, the scanner found %7 frames")
            .arg(history.appended())
            .arg(frames)
            .arg(host.framesIn)
            .arg(host.packetsIn)
            .arg(host.framesDropped)
            .arg(host.packetsDropped)
            .arg(host.framesCountedByTool);
    };
    QVERIFY2(floodWhileStalling(5 * history.capacity()), qPrintable(counts(5 * history.capacity())));
    const qint64 residentAtFive = residentBytes();
    QVERIFY2(floodWhileStalling(40 * history.capacity()), qPrintable(counts(40 * history.capacity())));
    const qint64 residentAtForty = residentBytes();
    window->closePort();

    QCOMPARE(history.size(), history.capacity());
    QVERIFY(window->frameTable()->rowCount() <= window->frameTable()->maxRows());
    QVERIFY(window->host().counts().framesDropped > 0);
#ifndef KESTRIX_ASAN
    // Under AddressSanitizer freed memory sits in its quarantine; elsewhere
    // thirty-five more histories' worth of frames must not add to it.
    QVERIFY2(residentAtForty - residentAtFive < 16 * 1024 * 1024,
             qPrintable(QStringLiteral("resident %1 MiB after 5 times the history, %2 MiB after 40")
                            .arg(residentAtFive >> 20)
                            .arg(residentAtForty >> 20)));
#else
    Q_UNUSED(residentAtFive);
    Q_UNUSED(residentAtForty);
#endif
}

void TestScope::remembersPortBaudAndChannels()
{
    const QString settings = m_dir->filePath(QStringLiteral("remembered.ini"));
    SScopeOptions options;
    options.settingsPath = settings;
    {
        CScopeWindow first(options);
        first.portBar()->setBaudRate(57600);
        first.plot()->setChannelShown(2, false);
        first.plotPanel()->setWindowSeconds(12);
        first.saveSettings();
    }
    CScopeWindow second(options);
    QCOMPARE(second.portBar()->port(), CPortBar::SimulatedDevice);
    QCOMPARE(second.portBar()->baudRate(), 57600);
    QVERIFY(!second.plot()->isChannelShown(2));
    QVERIFY(second.plot()->isChannelShown(3));
    QCOMPARE(second.plot()->windowSeconds(), 12.0);
}

void TestScope::theLineSaysWhatThePortCannotDo()
{
    // The simulated device's pseudo-terminal keeps stop bits, runs 8 data
    // bits whatever it is asked, and has neither control lines nor a break.
    CScopeWindow *window = startWindow();
    QVERIFY(window);
    QCOMPARE(window->connection(), CScopeWindow::Connection::Open);
    auto *dtr = window->findChild<QToolButton *>(QStringLiteral("dtr"));
    auto *cts = window->findChild<QLabel *>(QStringLiteral("cts"));
    auto *breakButton = window->findChild<QToolButton *>(QStringLiteral("break"));
    QVERIFY(dtr && cts && breakButton);
    QVERIFY(!dtr->isEnabled());
    QCOMPARE(cts->toolTip(), QStringLiteral("this port has no modem lines"));
    breakButton->click();
    QCOMPARE(window->scopeStatusBar()->currentMessage(),
             QStringLiteral("no break sent: this port ignores a break (a pseudo-terminal has no line to hold low)"));

    auto *dataBits = window->portBar()->findChild<QComboBox *>(QStringLiteral("dataBits"));
    auto *stopBits = window->portBar()->findChild<QComboBox *>(QStringLiteral("stopBits"));
    QVERIFY(dataBits && stopBits && dataBits->isEnabled());
    dataBits->setCurrentIndex(dataBits->findData(7));
    QCOMPARE(window->scopeStatusBar()->currentMessage(),
             QStringLiteral("line not changed: the port does not take 7 data bits (it runs at 8)"));
    QCOMPARE(window->portBar()->lineSettings().dataBits, 8);
    stopBits->setCurrentIndex(stopBits->findData(int(SLineSettings::StopBits::Two)));
    QCOMPARE(window->portBar()->lineSettings().stopBits, SLineSettings::StopBits::Two);
    QCOMPARE(window->scopeStatusBar()->currentMessage(), QStringLiteral("line: 8N2, no flow control"));

    // Closed, the lines say so; the next run starts with the line chosen.
    window->portBar()->findChild<QPushButton *>(QStringLiteral("openClose"))->click();
    QCOMPARE(cts->toolTip(), QStringLiteral("the port is not open"));
    QVERIFY(!breakButton->isEnabled());
    window->saveSettings();
    SScopeOptions again;
    again.settingsPath = m_dir->filePath(QStringLiteral("scope.ini"));
    CScopeWindow next(again);
    QCOMPARE(next.portBar()->lineSettings().stopBits, SLineSettings::StopBits::Two);
}

void TestScope::capturesAndReplaysInTheWindow()
{
    SScopeOptions options;
    options.simulator.framesPerSecond = 200;
    CScopeWindow *window = startWindow(options);
    QVERIFY(window);
    window->closePort();
    const CKestrixHost::Counts before = window->host().counts();

    // Captured from before the port opens until it has closed: every byte read.
    const QString path = m_dir->filePath(QStringLiteral("run.jsonl"));
    QString error;
    QVERIFY2(window->startCapture(path, &error), qPrintable(error));
    QVERIFY(window->openPort(CPortBar::SimulatedDevice, 115200));
    ISessionDevice *device = window->simulatedDevice();
    QVERIFY(device);
    QTRY_VERIFY_WITH_TIMEOUT(device->counts().framesSent >= 100, DeviceTimeoutMs);
    // The stream stops between items, so that the capture ends on a whole one.
    device->setStreamPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(device->streamIdle(), DeviceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->host().counts().bytesIn - before.bytesIn, device->counts().bytesSent,
                              DeviceTimeoutMs);
    // The bytes are in before the scanner and the parser have read them
    // apart: the port closes once every frame and packet sent has come.
    QTRY_COMPARE_WITH_TIMEOUT(window->host().counts().framesIn - before.framesIn,
                              qint64(device->counts().goodFramesSent()), DeviceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->host().counts().packetsIn - before.packetsIn,
                              qint64(device->counts().goodPacketsSent()), DeviceTimeoutMs);
    window->closePort();
    QVERIFY2(window->stopCapture(&error), qPrintable(error));
    const CKestrixHost::Counts after = window->host().counts();
    const qint64 frames = after.framesIn - before.framesIn;
    const qint64 packets = after.packetsIn - before.packetsIn;
    CCaptureFile capture;
    QVERIFY2(capture.open(path, 0, &error), qPrintable(error));
    QCOMPARE(capture.receivedBytes(), after.bytesIn - before.bytesIn);

    // Replayed as fast as the line takes: the frames and packets it held.
    window->replayBar()->setSpeed(0);
    QVERIFY2(window->openReplay(path, &error), qPrintable(error));
    QVERIFY(window->replay());
    QTRY_COMPARE_WITH_TIMEOUT(window->frameTable()->total(), frames, DeviceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->packetTable()->total(), packets, DeviceTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(window->scopeStatusBar()->stateText().endsWith(QLatin1String(", at its end")),
                             DeviceTimeoutMs);
    QVERIFY2(window->scopeStatusBar()->stateText().startsWith(QLatin1String("replaying run.jsonl: ")),
             qPrintable(window->scopeStatusBar()->stateText()));
    QTRY_COMPARE_WITH_TIMEOUT(window->scopeStatusBar()->lostText(), QStringLiteral("lost 0 frames, 0 packets"), 5000);
    QVERIFY(!window->replayBar()->isPlaying());
    // A capture never replaces the capture being replayed.
    QVERIFY(!window->startCapture(path, &error));
    QVERIFY2(error.contains(QLatin1String("being replayed")), qPrintable(error));

    // Play again from the start.
    QTest::mouseClick(window->replayBar()->findChild<QPushButton *>(QStringLiteral("replayPlay")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->frameTable()->total(), 2 * frames, DeviceTimeoutMs);
    QCOMPARE(window->replay()->passes(), 2);
    window->closePort();
    QVERIFY(!window->replay());
}

void TestScope::captureStopsOnTheFirstFailedWrite()
{
    // A full disk: the capture stops, and the status bar keeps the reason.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    CScopeWindow *window = startWindow();
    QVERIFY(window);
    QString error;
    QVERIFY2(window->startCapture(QStringLiteral("/dev/full"), &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(!window->capture().isRecording(), DeviceTimeoutMs);
    QCOMPARE(window->scopeStatusBar()->currentMessage(),
             QStringLiteral("capture stopped: cannot write the capture /dev/full: No space left on device"));
    QVERIFY(!window->recordBar()->captureAction()->isChecked());
}

void TestScope::refusesABadCaptureOnTheCommandLine()
{
    // One line and status 2, before any window opens.
    const QString path = m_dir->filePath(QStringLiteral("bad.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"kestrixCapture\":1}\n{\"us\":5,\"rx\":\"zz\"}\n");
    file.close();
    QProcess scope;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    scope.setProcessEnvironment(environment);
    scope.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-scope"), {"--replay", path, "--duration", "10"});
    QVERIFY(scope.waitForFinished(DeviceTimeoutMs));
    QCOMPARE(scope.exitCode(), 2);
    const QStringList errors = QString::fromUtf8(scope.readAllStandardError())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                   .filter("kestrix-scope");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(
                 QStringLiteral("kestrix-scope: cannot replay %1: line 2: \"rx\" is not hex").arg(path)),
             qPrintable(errors.first()));
}

void TestScope::picture()
{
    // The simulated device's waveforms as a team would name them, from a
    // channel file: volts, the counter and the empty words hidden.
    const QString channels = m_dir->filePath(QStringLiteral("simulated.json"));
    {
        QFile file(channels);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format": "kestrix-scope channels", "version": 1, "channels": [
            {"word": 1, "name": "Counter"},
            {"word": 2, "name": "Sine", "unit": "V", "scale": 0.0001, "offset": -3.2768},
            {"word": 3, "name": "Cosine", "unit": "V", "scale": 0.0001, "offset": -3.2768},
            {"word": 4, "name": "Triangle", "unit": "V", "scale": 0.0001},
            {"word": 5, "name": "Ramp", "unit": "V", "scale": 0.0001},
            {"word": 6, "name": "Square", "unit": "V", "scale": 0.001},
            {"word": 7, "name": "Step"},
            {"word": 8, "name": "Spare"}]})");
    }
    CScopeWindow *window = startWindow(SScopeOptions(), QSize(1280, 720));
    QVERIFY(window);
    QString error;
    QVERIFY2(window->channelsEditor()->loadFile(channels, &error), qPrintable(error));
    for (int hidden : {0, 6, 7})
        window->plot()->setChannelShown(hidden, false);
    // A sweep of 4 s at each rise of the sine through 0 V, a fifth of it
    // before the crossing.
    CTrigger::Settings trigger;
    trigger.mode = CTrigger::Mode::Normal;
    trigger.channel = 1;
    trigger.level = 0;
    trigger.position = 0.2;
    window->triggerBar()->setSettings(trigger);
    window->plot()->setTrigger(trigger);
    window->plotPanel()->setWindowSeconds(4);
    QTRY_VERIFY_WITH_TIMEOUT(window->plot()->trigger().sweeps() >= 1, DeviceTimeoutMs);
    // Markers a period apart, on the crossing and the next.
    const double crossing = window->plot()->trigger().sweep().time;
    window->plot()->setMarker(CScopePlot::MarkerA, crossing);
    window->plot()->setMarker(CScopePlot::MarkerB, crossing + 2.56);
    QTest::qWait(2 * CScopeWindow::TextIntervalMs);

    const QImage image = window->grab().toImage();
    const QString path = QStringLiteral(KESTRIX_BUILD_DIR "/scope.png");
    QVERIFY(image.save(path));
    // What is seen, as CSV, for the README's example.
    QVERIFY2(window->exportFrames(QStringLiteral(KESTRIX_BUILD_DIR "/scope-view.csv"), false, &error),
             qPrintable(error));
    // The plot is there: the channels' colours show on the canvas.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    int channelsSeen = 0;
    for (int c = 1; c < 6; ++c)
        channelsSeen += colours.count(CScopePlot::channelColor(c).rgb()) ? 1 : 0;
    QVERIFY2(channelsSeen >= 5, qPrintable(QStringLiteral("%1 channel colours in the picture").arg(channelsSeen)));
    qInfo("picture: %s", qPrintable(path));
}

QTEST_MAIN(TestScope)
#include "tst_scope.moc"
