#include "cscopewindow.h"

#include "ccapturefile.h"
#include "ceventtablemodel.h"
#include "ceventtableview.h"
#include "cplotpanel.h"
#include "cportbar.h"
#include "crecordbar.h"
#include "creplaybar.h"
#include "cscopeplot.h"
#include "cscopestatusbar.h"
#include "csendpanel.h"
#include "cterminalview.h"
#include "eventformat.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QToolBar>

#include <algorithm>
#include <cstdio>

namespace {

QDockWidget *dock(const QString &title, QWidget *content, QWidget *parent)
{
    auto *widget = new QDockWidget(title, parent);
    widget->setObjectName(title.toLower() + QStringLiteral("Dock"));
    widget->setWidget(content);
    widget->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    return widget;
}

} // namespace

CScopeWindow::CScopeWindow(const SScopeOptions &options, QWidget *parent)
    : QMainWindow(parent)
    , m_options(options)
    , m_settings(options.settingsPath.isEmpty()
                     ? std::make_unique<QSettings>()
                     : std::make_unique<QSettings>(options.settingsPath, QSettings::IniFormat))
    , m_host(CWorkerInbox::WhenFull::ThinFrames, options.inboxEvents) // the scanner never waits for the window
    , m_session(m_host)
    , m_history(options.historyFrames)
{
    setWindowTitle(QStringLiteral("kestrix-scope"));
    m_plotPanel = new CPlotPanel(m_history, this);
    setCentralWidget(m_plotPanel);

    m_portBar = new CPortBar(CBuiltInDevice::isAvailable(), this);
    auto *portToolBar = addToolBar(QStringLiteral("Port"));
    portToolBar->setObjectName(QStringLiteral("portToolBar"));
    portToolBar->setMovable(false);
    portToolBar->addWidget(m_portBar);
    m_replayAction = portToolBar->addAction(QStringLiteral("Replay a capture..."));
    m_replayAction->setObjectName(QStringLiteral("replay"));
    m_replayAction->setToolTip(
        QStringLiteral("Play a capture (or a raw file of bytes) into the built-in device, and read it like any port"));
    connect(m_replayAction, &QAction::triggered, this, &CScopeWindow::chooseReplay);
    m_recordBar = new CRecordBar(m_host, this);
    addToolBar(m_recordBar);
    buildReplayBar();
    buildMenus();
    buildDocks();
    m_status = new CScopeStatusBar(this);
    setStatusBar(m_status);

    const CBuiltInDevice::Settings simulator = m_options.simulator;
    m_session.setDeviceMaker([simulator](QString *error) -> std::unique_ptr<ISessionDevice> {
        return CBuiltInDevice::create(simulator, error);
    });
    connect(&m_host, &CKestrixHost::hostEvent, this, &CScopeWindow::onEvent);
    connect(&m_session, &CHostSession::portEvent, this, &CScopeWindow::onPortEvent);
    connect(m_portBar, &CPortBar::openRequested, this, &CScopeWindow::openPort);
    connect(m_portBar, &CPortBar::closeRequested, this, &CScopeWindow::closePort);
    connect(m_portBar, &CPortBar::reconnectChanged, &m_session, &CHostSession::setReconnect);
    connect(m_sendPanel, &CSendPanel::sendRequested, this, [this](const SSendCommand &command) { send(command); });
    connect(&m_redrawTimer, &QTimer::timeout, this, &CScopeWindow::redraw);
    connect(plot(), &CScopePlot::pausedChanged, this, &CScopeWindow::holdPausedView);
    connect(plot(), &CScopePlot::needsRefresh, this, [this] {
        if (!m_redrawTimer.isActive())
            redrawSoon();
    });
    connect(&m_statusTimer, &QTimer::timeout, this, &CScopeWindow::updateStatus);
    connect(m_recordBar, &CRecordBar::message, m_status, &QStatusBar::showMessage);
    m_recordBar->setLineSource([this] {
        // Before a port opens: the baud rate it will open at.
        CRecordBar::SLine line;
        const bool closed = m_session.state() == Connection::Closed;
        line.port = closed ? QString() : m_session.portName();
        line.baudRate = closed ? m_portBar->baudRate() : m_session.baudRate();
        return line;
    });

    resize(1400, 900);
    restoreSettings();
    // A replay shows its bar, not the layout of the last run.
    m_replayToolBar->setVisible(false);
}

CScopeWindow::~CScopeWindow()
{
    m_session.close();
    m_recordBar->stop();
    QString unused;
    m_recordBar->stopCapture(&unused);
}

void CScopeWindow::buildDocks()
{
    m_frames = new CEventTableModel(CEventTableModel::Content::Frames, m_options.tableRows, this);
    m_packets = new CEventTableModel(CEventTableModel::Content::Packets, m_options.tableRows, this);
    m_terminal = new CTerminalView(this);
    m_sendPanel = new CSendPanel(this);

    QDockWidget *frames = dock(QStringLiteral("Frames"), new CEventTableView(m_frames, this), this);
    QDockWidget *packets = dock(QStringLiteral("Packets"), new CEventTableView(m_packets, this), this);
    QDockWidget *terminal = dock(QStringLiteral("Terminal"), m_terminal, this);
    QDockWidget *send = dock(QStringLiteral("Send"), m_sendPanel, this);
    // The plot takes the whole width; beneath it the send panel and, beside
    // it, the tables and the terminal on tabs.
    addDockWidget(Qt::BottomDockWidgetArea, send);
    splitDockWidget(send, frames, Qt::Horizontal);
    tabifyDockWidget(frames, packets);
    tabifyDockWidget(packets, terminal);
    frames->raise();
}

void CScopeWindow::buildReplayBar()
{
    // Shown while a replay plays.
    m_replayBar = new CReplayBar(this);
    addToolBarBreak();
    m_replayToolBar = addToolBar(QStringLiteral("Replay"));
    m_replayToolBar->setObjectName(QStringLiteral("replayToolBar"));
    m_replayToolBar->addWidget(m_replayBar);
    m_replayToolBar->setVisible(false);
    connect(m_replayBar, &CReplayBar::playingChanged, this, [this](bool playing) {
        IReplayControls *controls = replay();
        if (!controls)
            return;
        // Played again once at its end: from the start.
        if (playing && simulatedDevice()->streamFinished())
            controls->seek(0);
        simulatedDevice()->setStreamPaused(!playing);
    });
    connect(m_replayBar, &CReplayBar::speedChanged, this, [this](double speed) {
        if (IReplayControls *controls = replay())
            controls->setSpeed(speed);
    });
    connect(m_replayBar, &CReplayBar::loopChanged, this, [this](bool loop) {
        if (IReplayControls *controls = replay())
            controls->setLoop(loop);
    });
    connect(m_replayBar, &CReplayBar::seekRequested, this, [this](qint64 timeUs) {
        if (IReplayControls *controls = replay())
            controls->seek(timeUs);
    });
}

void CScopeWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(m_replayAction);
    file->addSeparator();
    file->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
    QMenu *record = menuBar()->addMenu(QStringLiteral("&Record"));
    record->addAction(m_recordBar->recordAction());
    record->addAction(m_recordBar->captureAction());
}

bool CScopeWindow::startRecording(const QString &eventsPath, QString *error)
{
    return m_recordBar->start(eventsPath, CRecorder::formatOf(eventsPath), error);
}

void CScopeWindow::stopRecording()
{
    m_recordBar->stop();
}

const CRecorder &CScopeWindow::recorder() const
{
    return m_recordBar->recorder();
}

bool CScopeWindow::startCapture(const QString &path, QString *error)
{
    return m_recordBar->startCapture(path, error);
}

bool CScopeWindow::stopCapture(QString *error)
{
    return m_recordBar->stopCapture(error);
}

const CCaptureRecorder &CScopeWindow::capture() const
{
    return m_recordBar->capture();
}

void CScopeWindow::chooseReplay()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Replay a capture"), QString(),
                                                      QStringLiteral("Captures (*.jsonl);;All files (*)"));
    QString error;
    if (!path.isEmpty() && !openReplay(path, &error))
        m_status->setState(error, true);
}

bool CScopeWindow::openReplay(const QString &path, QString *error)
{
    auto capture = std::make_unique<CCaptureFile>();
    const qint32 baudRate = m_portBar->baudRate() > 0 ? m_portBar->baudRate() : 115200;
    QString why;
    if (!capture->open(path, baudRate, &why)) {
        *error = QStringLiteral("cannot replay %1: %2").arg(EventFormat::printable(path), why);
        return false;
    }
    return openReplay(path, std::move(capture), error);
}

void CScopeWindow::replayAtStart(const QString &path, std::unique_ptr<CCaptureFile> capture)
{
    m_startReplayPath = path;
    m_startReplay = std::move(capture);
}

bool CScopeWindow::openReplay(const QString &path, std::unique_ptr<CCaptureFile> capture, QString *error)
{
    closePort();
    startView();
    const qint64 lengthUs = capture->lengthUs();
    // The session's maker plays this capture once; the simulated device's
    // comes back for the next open.
    auto held = std::make_shared<std::unique_ptr<CCaptureFile>>(std::move(capture));
    CBuiltInDevice::ReplaySettings settings;
    settings.speed = m_replayBar->speed();
    settings.loop = m_replayBar->loops();
    m_session.setDeviceMaker([held, settings](QString *why) -> std::unique_ptr<ISessionDevice> {
        return CBuiltInDevice::createReplay(std::move(*held), settings, why);
    });
    const bool opened = m_session.open(QString(), m_portBar->baudRate() > 0 ? m_portBar->baudRate() : 115200,
                                       CHostSession::IfAbsent::Fail, error);
    const CBuiltInDevice::Settings simulator = m_options.simulator;
    m_session.setDeviceMaker([simulator](QString *why) -> std::unique_ptr<ISessionDevice> {
        return CBuiltInDevice::create(simulator, why);
    });
    if (!opened) {
        m_status->setState(*error, true);
        return false;
    }
    m_replayPath = path;
    m_recordBar->setReplayPath(path);
    m_replayBar->setReplay(QFileInfo(path).fileName(), lengthUs);
    m_replayToolBar->setVisible(true);
    return true;
}

IReplayControls *CScopeWindow::replay() const
{
    CBuiltInDevice *device = simulatedDevice();
    return device && m_session.state() != Connection::Closed ? device->replay() : nullptr;
}

void CScopeWindow::showReplay(IReplayControls &controls)
{
    const bool finished = simulatedDevice()->streamFinished();
    if (finished && m_replayBar->isPlaying())
        m_replayBar->setPlaying(false);
    m_replayBar->setPosition(controls.positionUs());
    const QString failure = controls.failure();
    const QString state = !failure.isEmpty()          ? QStringLiteral(": it stopped: %1").arg(failure)
                          : finished                  ? QStringLiteral(", at its end")
                          : !m_replayBar->isPlaying() ? QStringLiteral(", paused")
                                                      : QString();
    // What the window sends it is counted, and plays no part.
    const CBuiltInDevice::Counts counts = simulatedDevice()->counts();
    const QString received = counts.bytesReceived == 0 ? QString()
                                                       : QStringLiteral("; it received %1 B (%2 frames, %3 packets)")
                                                             .arg(counts.bytesReceived)
                                                             .arg(counts.framesReceived)
                                                             .arg(counts.packetsReceived);
    m_status->setState(QStringLiteral("replaying %1: %2%3%4")
                           .arg(QFileInfo(m_replayPath).fileName(),
                                CReplayBar::positionText(controls.positionUs(), controls.lengthUs()), state, received),
                       !failure.isEmpty());
}

CBuiltInDevice *CScopeWindow::simulatedDevice() const
{
    // The session's maker makes nothing else.
    return static_cast<CBuiltInDevice *>(m_session.device());
}

CScopePlot *CScopeWindow::plot() const
{
    return m_plotPanel->plot();
}

bool CScopeWindow::start(QString *error)
{
    if (!m_host.load(m_options.libraryPath, error))
        return false;
    if (!m_options.portName.isEmpty())
        m_portBar->setPort(m_options.portName);
    if (m_options.baudRate > 0)
        m_portBar->setBaudRate(m_options.baudRate);
    // The simulated device needs no hardware, so it starts at once; a real
    // port waits for Open unless it was asked for. A replay asked for comes
    // instead.
    m_textClock.start();
    QString replayError;
    if (m_startReplay)
        openReplay(m_startReplayPath, std::move(m_startReplay), &replayError);
    else if (!m_options.portName.isEmpty() || m_portBar->port() == CPortBar::SimulatedDevice)
        openPort(m_portBar->port(), m_portBar->baudRate());
    followState();
    m_statusTimer.start(StatusIntervalMs);
    return true;
}

void CScopeWindow::startView()
{
    m_history.clear();
    plot()->clearMarkers();
    m_frames->clear();
    m_packets->clear();
    m_originMs = QDateTime::currentMSecsSinceEpoch();
    m_lastFrameMs = m_originMs;
    m_lost.start(m_host.pipeline());
    m_session.setReconnect(m_portBar->reconnect());
}

bool CScopeWindow::openPort(const QString &port, qint32 baudRate)
{
    closePort();
    if (baudRate <= 0) {
        m_status->setState(QStringLiteral("not opened: the baud rate is not a number above 0"), true);
        return false;
    }
    startView();
    QString error;
    if (!m_session.open(port == CPortBar::SimulatedDevice ? QString() : port, baudRate, CHostSession::IfAbsent::Fail,
                        &error)) {
        m_status->setState(error, true);
        return false;
    }
    return true;
}

void CScopeWindow::closePort()
{
    const bool wasOpen = m_session.state() != Connection::Closed;
    // What came in before the close reaches the plot, the tables and a
    // recording that stops next.
    m_session.close();
    m_replayPath.clear();
    m_recordBar->setReplayPath(QString());
    m_replayToolBar->setVisible(false);
    if (!wasOpen)
        return;
    m_history.breakLine();
    followState();
    m_portBar->setOpen(false);
    m_status->setState(QStringLiteral("closed"));
    m_status->showLost(-1, -1);
}

void CScopeWindow::onPortEvent(const SHostEvent &event)
{
    onEvent(event);
    followState();
    switch (event.kind) {
    case SHostEvent::Kind::Opened: {
        m_portBar->setOpen(true);
        const QString device = !simulatedDevice()            ? QString()
                               : simulatedDevice()->replay() ? QStringLiteral(" (a replay)")
                                                             : QStringLiteral(" (simulated device)");
        m_status->setState(QStringLiteral("open %1%2 at %3 baud").arg(event.port, device).arg(event.baudRate));
        break;
    }
    case SHostEvent::Kind::Reopened:
        m_history.breakLine(); // nothing came while it was gone
        m_status->setState(QStringLiteral("reopened %1 at %2 baud").arg(event.port).arg(event.baudRate));
        break;
    case SHostEvent::Kind::Lost:
        m_history.breakLine();
        m_portBar->setOpen(m_session.state() != Connection::Closed);
        m_status->setState(QStringLiteral("lost %1: %2").arg(event.port, event.text), true);
        break;
    default:
        m_status->setState(event.text);
        break;
    }
}

void CScopeWindow::onEvent(const SHostEvent &event)
{
    m_recordBar->write(event);
    switch (event.kind) {
    case SHostEvent::Kind::FrameIn:
        m_history.append(secondsOf(event.timeMs), event.frame.m_words, event.frame.m_data0);
        m_frames->add(event);
        m_lastFrameMs = event.timeMs;
        break;
    case SHostEvent::Kind::PacketIn:
        m_packets->add(event);
        break;
    default:
        m_terminal->add(event);
        break;
    }
}

void CScopeWindow::send(const SSendCommand &command)
{
    if (!m_session.isOpen()) {
        m_status->showMessage(QStringLiteral("not sent: the port is not open"), 3000);
        return;
    }
    if (!m_host.send(command))
        m_session.sendFailed();
}

double CScopeWindow::secondsOf(qint64 timeMs) const
{
    return (timeMs - m_originMs) / 1000.0;
}

double CScopeWindow::now() const
{
    // A closed port stops the clock at its last frame.
    return secondsOf(m_session.state() == Connection::Closed ? m_lastFrameMs : QDateTime::currentMSecsSinceEpoch());
}

void CScopeWindow::followState()
{
    if (m_session.state() != Connection::Closed) {
        if (!m_redrawTimer.isActive())
            m_redrawTimer.start(RedrawIntervalMs);
        return;
    }
    // Closed: what came before the close is shown, then nothing more comes.
    m_redrawTimer.stop();
    publishText();
    redrawSoon();
}

void CScopeWindow::redrawSoon()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QTimer::singleShot(0, this, &CScopeWindow::redraw);
}

void CScopeWindow::redraw()
{
    m_redrawPending = false;
    holdPausedView(); // a zoom or a pan moves what the view shows
    plot()->refresh(now());
    if (m_textClock.hasExpired(TextIntervalMs))
        publishText();
    m_recordBar->flush();
}

void CScopeWindow::publishText()
{
    m_textClock.restart();
    m_frames->publish();
    m_packets->publish();
    m_terminal->flush();
}

void CScopeWindow::holdPausedView()
{
    if (plot()->isPaused())
        m_history.holdFrom(plot()->viewStart());
    else
        m_history.release();
}

void CScopeWindow::updateStatus()
{
    const CKestrixHost::Counts &counts = m_host.counts();
    m_status->showCounts(counts);
    // How far back the plot's history reaches, once the oldest frames gave
    // way and the view asks for more.
    double reach = -1;
    if (m_history.appended() > m_history.size() && m_history.time(0) > plot()->viewStart())
        reach = m_history.time(m_history.size() - 1) - m_history.time(0);
    m_status->showHistory(reach, m_history.isHeld() ? m_history.refused() : -1);
    CBuiltInDevice *device = simulatedDevice();
    if (!device || !m_session.isOpen()) {
        m_status->showLost(-1, -1);
        return;
    }
    if (IReplayControls *controls = replay())
        showReplay(*controls);
    // The host first, then the device: the device is then never behind.
    const CKestrixHost::SPipeline host = m_host.pipeline();
    const CLostCount::SLost lost = m_lost.update(host, device->counts());
    m_status->showLost(lost.frames, lost.packets);
}

void CScopeWindow::restoreSettings()
{
    QSettings &s = *m_settings;
    if (s.contains(QStringLiteral("geometry")))
        restoreGeometry(s.value(QStringLiteral("geometry")).toByteArray());
    if (s.contains(QStringLiteral("state")))
        m_layoutRestored = restoreState(s.value(QStringLiteral("state")).toByteArray());
    m_portBar->setPort(s.value(QStringLiteral("port"), CPortBar::SimulatedDevice).toString());
    m_portBar->setBaudRate(s.value(QStringLiteral("baud"), 115200).toInt());
    m_portBar->setReconnect(s.value(QStringLiteral("reconnect"), true).toBool());
    const QString shown = s.value(QStringLiteral("channels"), QStringLiteral("11111111")).toString();
    for (int c = 0; c < CScopePlot::Channels; ++c)
        plot()->setChannelShown(c, c >= shown.size() || shown[c] != QLatin1Char('0'));
    m_plotPanel->setWindowSeconds(s.value(QStringLiteral("window"), 5.0).toDouble());
    restoreChannels();
    m_plotPanel->setFixedRange(s.value(QStringLiteral("rangeMin"), 0.0).toDouble(),
                               s.value(QStringLiteral("rangeMax"), 65535.0).toDouble());
    m_plotPanel->setAutoscale(s.value(QStringLiteral("autoscale"), true).toBool());
}

void CScopeWindow::restoreChannels()
{
    QSettings &s = *m_settings;
    CChannels::Set channels = CChannels::standard();
    if (s.contains(QStringLiteral("channelFile"))) {
        // Kept as a channel file, and read as one: checked like any other.
        QString error;
        CChannels::Set stored;
        if (CChannels::fromJson(s.value(QStringLiteral("channelFile")).toString().toUtf8(), &stored, &error))
            channels = stored;
        else
            std::fprintf(stderr, "kestrix-scope: the channels in the settings were not taken: %s\n", qPrintable(error));
    } else if (s.value(QStringLiteral("signed"), false).toBool()) {
        // Before channels had names, one choice read every word as signed.
        for (SChannel &channel : channels)
            channel.isSigned = true;
    }
    plot()->channels().setAll(channels);
}

void CScopeWindow::saveSettings()
{
    QSettings &s = *m_settings;
    s.setValue(QStringLiteral("geometry"), saveGeometry());
    s.setValue(QStringLiteral("state"), saveState());
    // The simulated device's path changes from run to run: its entry is kept.
    s.setValue(QStringLiteral("port"), m_portBar->port());
    s.setValue(QStringLiteral("baud"), m_portBar->baudRate());
    s.setValue(QStringLiteral("reconnect"), m_portBar->reconnect());
    QString shown;
    for (int c = 0; c < CScopePlot::Channels; ++c)
        shown += plot()->isChannelShown(c) ? QLatin1Char('1') : QLatin1Char('0');
    s.setValue(QStringLiteral("channels"), shown);
    s.setValue(QStringLiteral("window"), plot()->windowSeconds());
    s.setValue(QStringLiteral("channelFile"), QString::fromUtf8(CChannels::toJson(plot()->channels().all())));
    s.remove(QStringLiteral("signed"));
    s.setValue(QStringLiteral("autoscale"), plot()->autoscale());
    s.setValue(QStringLiteral("rangeMin"), m_plotPanel->fixedMin());
    s.setValue(QStringLiteral("rangeMax"), m_plotPanel->fixedMax());
    s.sync();
}

void CScopeWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_layoutRestored)
        return;
    // The first start: docks can only be sized once the window has its size.
    m_layoutRestored = true;
    auto *send = findChild<QDockWidget *>(QStringLiteral("sendDock"));
    auto *frames = findChild<QDockWidget *>(QStringLiteral("framesDock"));
    resizeDocks({send, frames}, {width() * 2 / 5, width() * 3 / 5}, Qt::Horizontal);
    resizeDocks({send}, {height() * 3 / 8}, Qt::Vertical);
}

void CScopeWindow::closeEvent(QCloseEvent *event)
{
    saveSettings();
    closePort();
    stopRecording();
    QString error;
    if (!stopCapture(&error))
        std::fprintf(stderr, "kestrix-scope: %s\n", qPrintable(error));
    event->accept();
}
