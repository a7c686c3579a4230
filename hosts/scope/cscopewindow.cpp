#include "cscopewindow.h"

#include "ceventtablemodel.h"
#include "ceventtableview.h"
#include "cplotpanel.h"
#include "cportbar.h"
#include "cscopeplot.h"
#include "cscopestatusbar.h"
#include "csendpanel.h"
#include "cterminalview.h"
#include "portpresence.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QSettings>
#include <QToolBar>

#include <algorithm>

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
    , m_host(CWorkerInbox::WhenFull::Thin, options.inboxEvents) // the scanner never waits for the window
    , m_watch(m_host)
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
    buildRecordBar();
    buildDocks();
    m_status = new CScopeStatusBar(this);
    setStatusBar(m_status);

    connect(&m_host, &CKestrixHost::hostEvent, this, &CScopeWindow::onEvent);
    connect(&m_watch, &CPortWatch::lost, this, &CScopeWindow::onLost);
    connect(&m_watch, &CPortWatch::reopened, this, &CScopeWindow::onReopened);
    connect(m_portBar, &CPortBar::openRequested, this, &CScopeWindow::openPort);
    connect(m_portBar, &CPortBar::closeRequested, this, &CScopeWindow::closePort);
    connect(m_portBar, &CPortBar::reconnectChanged, &m_watch, &CPortWatch::setReconnect);
    connect(m_sendPanel, &CSendPanel::sendRequested, this, [this](const SSendCommand &command) { send(command); });
    connect(&m_redrawTimer, &QTimer::timeout, this, &CScopeWindow::redraw);
    connect(&m_statusTimer, &QTimer::timeout, this, &CScopeWindow::updateStatus);

    resize(1400, 900);
    restoreSettings();
}

CScopeWindow::~CScopeWindow()
{
    m_watch.stop();
    m_host.close();
    m_recorder.stop();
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

void CScopeWindow::buildRecordBar()
{
    auto *bar = addToolBar(QStringLiteral("Record"));
    bar->setObjectName(QStringLiteral("recordToolBar"));
    m_recordAction = bar->addAction(QStringLiteral("Record..."));
    m_recordAction->setObjectName(QStringLiteral("record"));
    m_recordAction->setCheckable(true);
    m_recordAction->setToolTip(
        QStringLiteral("Write the events (log or JSON lines) and the frames (CSV) to files, from now on"));
    connect(m_recordAction, &QAction::triggered, this, [this](bool on) {
        if (on)
            chooseRecording();
        else
            stopRecording();
    });
}

void CScopeWindow::chooseRecording()
{
    QString filter;
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Record events to"), QStringLiteral("kestrix.log"),
                                     QStringLiteral("Log (*.log);;JSON lines (*.jsonl)"), &filter);
    QString error;
    if (path.isEmpty() || !startRecording(path, &error)) {
        m_recordAction->setChecked(false);
        if (!error.isEmpty())
            m_status->showMessage(error, 5000);
    }
}

bool CScopeWindow::startRecording(const QString &eventsPath, QString *error)
{
    const bool json = eventsPath.endsWith(QLatin1String(".jsonl")) || eventsPath.endsWith(QLatin1String(".json"));
    if (!m_recorder.start(eventsPath, CRecorder::framesPathFor(eventsPath), json, error))
        return false;
    m_recordAction->setChecked(true);
    m_recordAction->setText(QStringLiteral("Stop recording"));
    m_status
        ->showMessage(QStringLiteral("recording to %1 and %2").arg(m_recorder.eventsPath(), m_recorder.framesPath()),
                      5000);
    return true;
}

void CScopeWindow::stopRecording()
{
    m_recorder.stop();
    m_recordAction->setChecked(false);
    m_recordAction->setText(QStringLiteral("Record..."));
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
    // port waits for Open unless it was asked for.
    if (!m_options.portName.isEmpty() || m_portBar->port() == CPortBar::SimulatedDevice)
        openPort(m_portBar->port(), m_portBar->baudRate());
    m_redrawTimer.start(RedrawIntervalMs);
    m_statusTimer.start(StatusIntervalMs);
    return true;
}

bool CScopeWindow::openPort(const QString &port, qint32 baudRate)
{
    closePort();
    if (baudRate <= 0) {
        m_status->setState(QStringLiteral("not opened: the baud rate is not a number above 0"), true);
        return false;
    }
    m_history.clear();
    plot()->clearMarkers();
    m_frames->clear();
    m_packets->clear();
    m_originMs = QDateTime::currentMSecsSinceEpoch();
    m_lastFrameMs = m_originMs;

    QString portName = port;
    if (port == CPortBar::SimulatedDevice) {
        QString error;
        m_device = CBuiltInDevice::create(m_options.simulator, &error);
        if (!m_device) {
            m_status->setState(error, true);
            return false;
        }
        portName = m_device->portName();
    }
    if (!m_host.open(portName, baudRate)) {
        m_status->setState(QStringLiteral("cannot open %1 at %2 baud: %3")
                               .arg(portName)
                               .arg(baudRate)
                               .arg(PortPresence::whyNotOpen(portName, baudRate)),
                           true);
        m_device.reset();
        return false;
    }
    m_portName = portName;
    m_baudRate = baudRate;
    m_connection = Connection::Open;
    m_lost.start(m_host.pipeline());
    // The device starts once the port is open, so its first frames are read.
    if (m_device)
        m_device->start();
    m_watch.setReconnect(m_portBar->reconnect());
    m_watch.watch(portName, baudRate);
    m_portBar->setOpen(true);

    SHostEvent opened = SHostEvent::now(SHostEvent::Kind::Opened);
    opened.port = portName;
    opened.baudRate = baudRate;
    onEvent(opened);
    const QString device = m_device ? QStringLiteral(" (simulated device)") : QString();
    m_status->setState(QStringLiteral("open %1%2 at %3 baud").arg(portName, device).arg(baudRate));
    return true;
}

void CScopeWindow::closePort()
{
    if (m_connection == Connection::Closed)
        return;
    m_watch.stop();
    m_host.close();
    // What came in before the close reaches the plot, the tables and a
    // recording that stops next.
    m_host.drain();
    m_device.reset();
    m_connection = Connection::Closed;
    m_portBar->setOpen(false);
    m_status->setState(QStringLiteral("closed"));
    m_status->showLost(-1, -1);
}

void CScopeWindow::onLost(const SHostEvent &event)
{
    onEvent(event);
    m_connection =
        m_watch.state() == CPortWatch::State::WaitingForPort ? Connection::WaitingForPort : Connection::Closed;
    m_portBar->setOpen(m_connection != Connection::Closed);
    m_status->setState(QStringLiteral("lost %1: %2").arg(event.port, event.text), true);
}

void CScopeWindow::onReopened(const SHostEvent &event)
{
    onEvent(event);
    m_connection = Connection::Open;
    m_status->setState(QStringLiteral("reopened %1 at %2 baud").arg(event.port).arg(event.baudRate));
}

void CScopeWindow::onEvent(const SHostEvent &event)
{
    m_recorder.write(event);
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
    if (m_connection != Connection::Open) {
        m_status->showMessage(QStringLiteral("not sent: the port is not open"), 3000);
        return;
    }
    if (!m_host.send(command))
        m_watch.sendFailed();
}

double CScopeWindow::secondsOf(qint64 timeMs) const
{
    return (timeMs - m_originMs) / 1000.0;
}

double CScopeWindow::now() const
{
    // A closed port stops the clock at its last frame.
    return secondsOf(m_connection == Connection::Closed ? m_lastFrameMs : QDateTime::currentMSecsSinceEpoch());
}

void CScopeWindow::redraw()
{
    plot()->refresh(now());
    m_frames->publish();
    m_packets->publish();
    m_terminal->flush();
    m_recorder.flush();
}

void CScopeWindow::updateStatus()
{
    const CKestrixHost::Counts &counts = m_host.counts();
    m_status->showCounts(counts);
    if (!m_device || m_connection != Connection::Open) {
        m_status->showLost(-1, -1);
        return;
    }
    // The host first, then the device: the device is then never behind.
    const CKestrixHost::SPipeline host = m_host.pipeline();
    const CLostCount::SLost lost = m_lost.update(host, m_device->counts());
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
    m_plotPanel->setSigned(s.value(QStringLiteral("signed"), false).toBool());
    m_plotPanel->setFixedRange(s.value(QStringLiteral("rangeMin"), 0.0).toDouble(),
                               s.value(QStringLiteral("rangeMax"), 65535.0).toDouble());
    m_plotPanel->setAutoscale(s.value(QStringLiteral("autoscale"), true).toBool());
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
    s.setValue(QStringLiteral("signed"), plot()->isSigned());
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
    event->accept();
}
