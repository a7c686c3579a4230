// SPDX-License-Identifier: MIT
#include "cscopewindow.h"

#include "ccapturefile.h"
#include "cchannelseditor.h"
#include "ceventtablemodel.h"
#include "ceventtableview.h"
#include "clinesindicator.h"
#include "cmeasurementsview.h"
#include "cplotpanel.h"
#include "cportbar.h"
#include "crecordbar.h"
#include "creplaybar.h"
#include "cscopeplot.h"
#include "cscopestatusbar.h"
#include "csendpanel.h"
#include "cterminalview.h"
#include "ctriggerbar.h"
#include "eventformat.h"
#include "framecsv.h"
#include "linesettingstext.h"
#include "plotexport.h"
#include "scopehelp.h"
#include "scopetheme.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Puts the window together and carries data between its parts. Events from the host and the
// session arrive in onEvent() and onPortEvent(), which pass them to the recording, the history,
// the tables and the terminal; redraw() and publishText() show them at the timers' pace. Opening a
// port or a replay runs closePort(), startView() and the session's open in that order, so late
// events still land in the old view. followState() runs the redraw timer while the port is open,
// and m_originMs is the zero of the history's clock. Settings are restored at construction and
// saved in closeEvent().
constexpr int MessageMs = 5000;
// choosePicture() looks for a lower case "svg" in the chosen entry, so the pattern has to stay in
// the SVG entry and out of the PNG one.
const QString PictureFilter = QStringLiteral("PNG pictures (*.png);;SVG drawings (*.svg)");
const QString CsvFilter = QStringLiteral("CSV (*.csv)");

// The counts since the port was opened, of those the status bar shows.
CKestrixHost::Counts countsSince(const CKestrixHost::Counts &now, const CKestrixHost::Counts &then)
{
    // A copy of now, so a field not subtracted below keeps its running total. A further count for
    // the status bar has to be subtracted here too, or it would go on from the port before.
    CKestrixHost::Counts since = now;
    since.bytesIn -= then.bytesIn;
    since.bytesOut -= then.bytesOut;
    since.framesIn -= then.framesIn;
    since.packetsIn -= then.packetsIn;
    since.framesDropped -= then.framesDropped;
    since.packetsDropped -= then.packetsDropped;
    since.bytesDropped -= then.bytesDropped;
    return since;
}

// A dock's content that scrolls when the dock is smaller than it wants to
// be, so that the window fits a small screen.
QWidget *scrolling(QWidget *content)
{
    auto *area = new QScrollArea;
    // The area owns the content from here on. With setWidgetResizable() the content grows with the
    // dock, and scroll bars come when the dock is smaller than the content's minimum.
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

} // namespace

CScopeWindow::CScopeWindow(const SScopeOptions &options, QWidget *parent)
    : QMainWindow(parent)
    , m_options(options)
    , m_settings(options.settingsPath.isEmpty()
                     ? std::make_unique<QSettings>()
                     : std::make_unique<QSettings>(options.settingsPath, QSettings::IniFormat))
    , m_host(CWorkerInbox::WhenFull::Thin, options.inboxEvents) // the scanner never waits for the window
    , m_session(m_host)
    , m_line(m_host, m_session)
    , m_history(options.historyFrames)
{
    setWindowTitle(QStringLiteral("kestrix-scope"));
    // Made before the other parts: plot() goes through the panel, and the record bar, the trigger
    // bar and the docks take their channels from the plot.
    m_plotPanel = new CPlotPanel(m_history, this);
    setCentralWidget(m_plotPanel);

    m_portBar = new CPortBar(CBuiltInDevice::isAvailable(), this);
    m_portToolBar = addToolBar(QStringLiteral("Port"));
    // saveState() and restoreState() know a tool bar by its object name, so renaming it loses its
    // place in stored layouts.
    m_portToolBar->setObjectName(QStringLiteral("portToolBar"));
    m_portToolBar->setMovable(false);
    m_portToolBar->addWidget(m_portBar);
    m_replayAction = m_portToolBar->addAction(QStringLiteral("Replay a capture..."));
    m_replayAction->setObjectName(QStringLiteral("replay"));
    m_replayAction->setToolTip(
        QStringLiteral("Play a capture (or a raw file of bytes) into the built-in device, and read it like any port"));
    connect(m_replayAction, &QAction::triggered, this, &CScopeWindow::chooseReplay);
    m_recordBar = new CRecordBar(m_host, this);
    m_recordBar->setChannels(&plot()->channels());
    addToolBar(m_recordBar);
    addToolBarBreak();
    m_triggerBar = new CTriggerBar(plot()->channels(), this);
    addToolBar(m_triggerBar);
    m_lines = new CLinesIndicator(m_line, this);
    QToolBar *linesToolBar = addToolBar(QStringLiteral("Lines"));
    linesToolBar->setObjectName(QStringLiteral("linesToolBar"));
    linesToolBar->setMovable(false);
    linesToolBar->addWidget(m_lines);
    buildReplayBar();
    // Before the menus, which list the docks and connect to the channels editor, and before the
    // connections below, which use the send panel.
    buildDocks();
    m_status = new CScopeStatusBar(this);
    setStatusBar(m_status);
    buildMenus();

    const CBuiltInDevice::Settings simulator = m_options.simulator;
    // The settings are captured by value, so the maker needs nothing of the window. openReplay()
    // swaps it for a single open and then sets an equal one again.
    m_session.setDeviceMaker([simulator](QString *error) -> std::unique_ptr<ISessionDevice> {
        return CBuiltInDevice::create(simulator, error);
    });
    // Host events go straight to onEvent(). Port events go to onPortEvent(), which hands them to
    // onEvent() before it updates the bars.
    connect(&m_host, &CKestrixHost::hostEvent, this, &CScopeWindow::onEvent);
    connect(&m_session, &CHostSession::portEvent, this, &CScopeWindow::onPortEvent);
    connect(m_portBar, &CPortBar::openRequested, this, &CScopeWindow::openPort);
    connect(m_portBar, &CPortBar::closeRequested, this, &CScopeWindow::closePort);
    connect(m_portBar, &CPortBar::reconnectChanged, &m_session, &CHostSession::setReconnect);
    // The line decides. Settings it takes are passed on to the capture; after a refusal the port
    // bar goes back to those the line still has, so it does not show settings that are not in
    // force.
    connect(m_portBar, &CPortBar::lineSettingsChanged, this, [this](const SLineSettings &settings) {
        QString why;
        if (m_line.setSettings(settings, &why)) {
            m_recordBar->capture().setLineSettings(settings);
            m_status->showMessage(QStringLiteral("line: %1").arg(LineSettingsText::describe(settings)), MessageMs);
        } else {
            m_status->showMessage(QStringLiteral("line not changed: %1").arg(why), MessageMs);
            m_portBar->setLineSettings(m_line.settings()); // what the line runs
        }
    });
    // Taken by value, so the port's name can be filled in before the indicator, the capture and
    // onEvent() get the event.
    connect(&m_line, &CHostLine::linesChanged, this, [this](SHostEvent event) {
        event.port = m_session.portName();
        m_lines->showChange(event);
        m_recordBar->capture().addLinesChanged(event);
        onEvent(event);
    });
    connect(m_lines, &CLinesIndicator::message, m_status, &QStatusBar::showMessage);
    // sent() is called only once send() succeeded, so the panel does not note a refused command as
    // sent.
    connect(m_sendPanel, &CSendPanel::sendRequested, this, [this](const SSendCommand &command, const QString &line) {
        if (send(command))
            m_sendPanel->sent(command, line);
    });
    connect(&m_redrawTimer, &QTimer::timeout, this, &CScopeWindow::redraw);
    connect(plot(), &CScopePlot::pausedChanged, this, &CScopeWindow::holdPausedView);
    // While the timer runs, its next tick draws the change. With the timer stopped nothing else
    // would, so one redraw is queued.
    connect(plot(), &CScopePlot::needsRefresh, this, [this] {
        if (!m_redrawTimer.isActive())
            redrawSoon();
    });
    connect(plot(), &CScopePlot::markersChanged, this, [this] { m_measurements->showFrom(*plot()); });
    connect(m_triggerBar, &CTriggerBar::settingsChanged, plot(), &CScopePlot::setTrigger);
    connect(m_triggerBar, &CTriggerBar::armRequested, plot(), &CScopePlot::armTrigger);
    connect(&m_statusTimer, &QTimer::timeout, this, &CScopeWindow::updateStatus);
    connect(m_recordBar, &CRecordBar::message, m_status, &QStatusBar::showMessage);
    connect(m_channelsEditor, &CChannelsEditor::message, m_status, &QStatusBar::showMessage);
    m_recordBar->setLineSource([this] {
        // Before a port opens: the baud rate it will open at.
        CRecordBar::SLine line;
        const bool closed = m_session.state() == Connection::Closed;
        // A session waiting for its port does not count as closed, so its own name and rate are
        // used, not the bar's.
        line.port = closed ? QString() : m_session.portName();
        line.baudRate = closed ? m_portBar->baudRate() : m_session.baudRate();
        return line;
    });

    // Not larger than the screen it opens on, and never so large that a
    // small screen cannot hold it.
    setMinimumSize(std::min(MinimumWidth, minimumSizeHint().width()),
                   std::min(MinimumHeight, minimumSizeHint().height()));
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1400, 900);
    // At most 1400 x 900, at most the available area, and at least the minimum size: a free area
    // of 1920 x 1040 gives 1400 x 900, one of 1280 x 720 gives 1280 x 720.
    resize(std::min(1400, std::max(minimumWidth(), screen.width())),
           std::min(900, std::max(minimumHeight(), screen.height())));
    // Needs every part in place: the layout is matched to docks and bars by name, and the other
    // values go straight into the widgets.
    restoreSettings();
    // A replay shows its bar, not the layout of the last run.
    m_replayToolBar->setVisible(false);
}

CScopeWindow::~CScopeWindow()
{
    // Covers a window destroyed without closeEvent(), in the same order: closing the session first
    // lets its last events reach the recording before that stops.
    m_session.close();
    m_recordBar->stop();
    QString unused;
    m_recordBar->stopCapture(&unused);
}

QDockWidget *CScopeWindow::addDock(const QString &title, QWidget *content)
{
    auto *widget = new QDockWidget(title, this);
    // "Measurements" becomes "measurementsDock". showEvent() finds docks by this name and stored
    // layouts are matched to it, so a changed title breaks both.
    widget->setObjectName(title.toLower() + QStringLiteral("Dock"));
    widget->setWidget(content);
    // The title at the side: beneath the plot, height is what is short.
    widget->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable
                        | QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetVerticalTitleBar);
    return widget;
}

void CScopeWindow::buildDocks()
{
    m_frames = new CEventTableModel(CEventTableModel::Content::Frames, m_options.tableRows, this);
    // A pointer to the plot's own channels, the same object the editor below is given.
    m_frames->setChannels(&plot()->channels());
    m_packets = new CEventTableModel(CEventTableModel::Content::Packets, m_options.tableRows, this);
    m_terminal = new CTerminalView(this);
    m_sendPanel = new CSendPanel(this);
    m_channelsEditor = new CChannelsEditor(plot()->channels(), this);
    m_measurements = new CMeasurementsView(this);

    QDockWidget *measurements = addDock(QStringLiteral("Measurements"), m_measurements);
    QDockWidget *channels = addDock(QStringLiteral("Channels"), m_channelsEditor);
    QDockWidget *send = addDock(QStringLiteral("Send"), scrolling(m_sendPanel));
    QDockWidget *frames = addDock(QStringLiteral("Frames"), new CEventTableView(m_frames, this));
    QDockWidget *packets = addDock(QStringLiteral("Packets"), new CEventTableView(m_packets, this));
    QDockWidget *terminal = addDock(QStringLiteral("Terminal"), m_terminal);
    // The plot takes the whole width; beneath it the measurements (the
    // channels behind them) and, beside them, the send panel, the tables and
    // the terminal on tabs.
    addDockWidget(Qt::BottomDockWidgetArea, measurements);
    splitDockWidget(measurements, send, Qt::Horizontal);
    // tabifyDockWidget() puts the second dock on top of the first; without the two raise() calls
    // below, Channels and Terminal would be in front.
    tabifyDockWidget(measurements, channels);
    tabifyDockWidget(send, frames);
    tabifyDockWidget(frames, packets);
    tabifyDockWidget(packets, terminal);
    measurements->raise();
    send->raise();

    // Connected both ways: a choice in the editor goes to the plot, and a change reported by the
    // plot comes back to the editor.
    connect(m_channelsEditor, &CChannelsEditor::shownChanged, plot(), &CScopePlot::setChannelShown);
    connect(plot(), &CScopePlot::channelShownChanged, m_channelsEditor, &CChannelsEditor::setShown);
    // The dock may be closed or hidden behind another tab, so it is shown and raised before the
    // channel is opened for editing.
    connect(plot(), &CScopePlot::channelEditRequested, this, [this, channels](int channel) {
        channels->show();
        channels->raise();
        m_channelsEditor->editChannel(channel);
    });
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
    // replay() is null when no replay is open, and the slots of this bar then do nothing. When it
    // is not null there is a simulatedDevice() too, which is why that is used without a test.
    connect(m_replayBar, &CReplayBar::playingChanged, this, [this](bool playing) {
        IReplayControls *controls = replay();
        if (!controls)
            return;
        // Played again once at its end: from the start.
        if (playing && simulatedDevice()->streamFinished())
            controls->seek(0);
        simulatedDevice()->setStreamPaused(!playing);
    });
    // A speed chosen while nothing plays is not lost: openReplay() reads the bar's speed and loop
    // for the next replay.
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

QAction *CScopeWindow::addEntry(QMenu *menu, const QString &name, const QString &text, const QKeySequence &key)
{
    // The menu owns the entry, and action() finds it later by its object name. An empty key
    // sequence means no shortcut.
    QAction *entry = menu->addAction(text);
    entry->setObjectName(name);
    entry->setShortcut(key);
    // The window's keys work wherever the focus is in it, but not while a
    // text field wants the key itself (Space, Home).
    entry->setShortcutContext(Qt::WindowShortcut);
    return entry;
}

void CScopeWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(m_replayAction);
    file->addSeparator();
    connect(addEntry(file, QStringLiteral("loadChannels"), QStringLiteral("Load channels..."), QKeySequence()),
            &QAction::triggered, m_channelsEditor, &CChannelsEditor::chooseLoad);
    connect(addEntry(file, QStringLiteral("saveChannels"), QStringLiteral("Save channels..."), QKeySequence()),
            &QAction::triggered, m_channelsEditor, &CChannelsEditor::chooseSave);
    file->addSeparator();
    connect(addEntry(file, QStringLiteral("savePicture"), QStringLiteral("&Save picture..."), QKeySequence::Save),
            &QAction::triggered, this, &CScopeWindow::choosePicture);
    connect(addEntry(file, QStringLiteral("copyPicture"), QStringLiteral("&Copy picture"),
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)),
            &QAction::triggered, this, [this] {
                PlotExport::copyToClipboard(*plot());
                m_status->showMessage(QStringLiteral("picture of the plot copied"), MessageMs);
            });
    connect(addEntry(file, QStringLiteral("exportView"), QStringLiteral("&Export the frames in view (CSV)..."),
                     QKeySequence(Qt::CTRL | Qt::Key_E)),
            &QAction::triggered, this, [this] { chooseExport(false); });
    connect(addEntry(file, QStringLiteral("exportHistory"), QStringLiteral("Export the &whole history (CSV)..."),
                     QKeySequence()),
            &QAction::triggered, this, [this] { chooseExport(true); });
    file->addSeparator();
    connect(addEntry(file, QStringLiteral("quit"), QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)),
            &QAction::triggered, this, &QWidget::close);

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction *pause = addEntry(view, QStringLiteral("pause"), QStringLiteral("&Pause"), QKeySequence(Qt::Key_Space));
    pause->setCheckable(true);
    // triggered is not emitted by setChecked(), so the entry and the plot do not call each other
    // in a circle. Through pausedChanged the check mark also follows a pause that a zoom or a pan
    // brought about.
    connect(pause, &QAction::triggered, m_plotPanel, &CPlotPanel::setPaused);
    connect(plot(), &CScopePlot::pausedChanged, pause, &QAction::setChecked);
    connect(addEntry(view, QStringLiteral("home"), QStringLiteral("&Full view"), QKeySequence(Qt::Key_Home)),
            &QAction::triggered, plot(), &CScopePlot::showFullView);
    connect(addEntry(view, QStringLiteral("clearMarkers"), QStringLiteral("Clear &markers"), QKeySequence()),
            &QAction::triggered, plot(), &CScopePlot::clearMarkers);
    view->addSeparator();
    // Qt keeps a dock's toggle action in step with the dock, also when the user closes it by its
    // title bar. The docks have to exist by now to be listed.
    for (QDockWidget *dock : findChildren<QDockWidget *>())
        view->addAction(dock->toggleViewAction());
    view->addAction(m_triggerBar->toggleViewAction());
    QAction *plotOnly = addEntry(view, QStringLiteral("plotOnly"), QStringLiteral("Plot &only"),
                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    plotOnly->setCheckable(true);
    // toggled also fires when setPlotOnly() checks the entry itself; the test at the top of that
    // method ends the second call.
    connect(plotOnly, &QAction::toggled, this, &CScopeWindow::setPlotOnly);
    view->addSeparator();
    QAction *dark = addEntry(view, QStringLiteral("darkTheme"), QStringLiteral("&Dark theme"), QKeySequence());
    dark->setCheckable(true);
    // setDarkTheme() sets the check mark again. If that changes it, the method runs once more with
    // the same value, and then the entry no longer changes.
    connect(dark, &QAction::toggled, this, &CScopeWindow::setDarkTheme);

    QMenu *capture = menuBar()->addMenu(QStringLiteral("&Capture"));
    m_recordBar->recordAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    capture->addAction(m_recordBar->recordAction());
    capture->addAction(m_recordBar->captureAction());
    capture->addSeparator();
    connect(addEntry(capture, QStringLiteral("arm"), QStringLiteral("&Arm the trigger"),
                     QKeySequence(Qt::CTRL | Qt::Key_T)),
            &QAction::triggered, plot(), &CScopePlot::armTrigger);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    connect(addEntry(help, QStringLiteral("help"), QStringLiteral("kestrix-scope &help"), QKeySequence::HelpContents),
            &QAction::triggered, this, &CScopeWindow::showHelp);
    connect(addEntry(help, QStringLiteral("about"), QStringLiteral("&About kestrix-scope"), QKeySequence()),
            &QAction::triggered, this, &CScopeWindow::showAbout);
}

QAction *CScopeWindow::action(const QString &name) const
{
    // Searches all descendants of the window and gives null for an unknown name, so callers test
    // the result.
    return findChild<QAction *>(name);
}

void CScopeWindow::setPlotOnly(bool on)
{
    // Ends the call that setChecked() below brings about, and keeps a repeated switch-on from
    // saving the layout with everything hidden over the one to go back to.
    if (on == m_plotOnly)
        return;
    m_plotOnly = on;
    if (on) {
        // Taken before anything is hidden: this is what switching back restores, and what
        // saveSettings() stores while plot-only is on.
        m_layoutBeforePlotOnly = saveState();
        for (QDockWidget *dock : findChildren<QDockWidget *>())
            dock->hide();
        for (QToolBar *bar : findChildren<QToolBar *>())
            bar->hide();
    } else {
        restoreState(m_layoutBeforePlotOnly);
    }
    if (QAction *entry = action(QStringLiteral("plotOnly")))
        entry->setChecked(on);
}

void CScopeWindow::setDarkTheme(bool dark)
{
    ScopeTheme::apply(dark);
    m_status->setDark(dark);
    if (QAction *entry = action(QStringLiteral("darkTheme")))
        entry->setChecked(dark);
}

void CScopeWindow::showHelp()
{
    // Built at the first call and kept as a child of the window. Closing only hides it, so later
    // calls find it by name.
    auto *dialog = findChild<QDialog *>(QStringLiteral("helpDialog"));
    if (!dialog) {
        dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("helpDialog"));
        dialog->setWindowTitle(QStringLiteral("kestrix-scope help"));
        auto *text = new QTextBrowser(dialog);
        text->setHtml(ScopeHelp::helpHtml());
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        // The Close button has the reject role, so the box emits rejected for it.
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::hide);
        auto *layout = new QVBoxLayout(dialog);
        layout->addWidget(text);
        layout->addWidget(buttons);
        dialog->resize(std::min(640, width()), std::min(560, height()));
    }
    dialog->show();
    dialog->raise();
}

void CScopeWindow::showAbout()
{
    QMessageBox::about(this, QStringLiteral("About kestrix-scope"), ScopeHelp::aboutHtml(m_host.libraryFileName()));
}

void CScopeWindow::choosePicture()
{
    QFileDialog dialog(this, QStringLiteral("Save a picture of the plot"), QStringLiteral("kestrix-scope.png"),
                       PictureFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    // A name typed without a suffix gets the one of the chosen filter: .svg for the SVG entry,
    // .png for the other.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(filter.contains(QLatin1String("svg")) ? QStringLiteral("svg") : QStringLiteral("png"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    QString error;
    if (savePicture(path, &error))
        m_status->showMessage(QStringLiteral("picture saved to %1").arg(QDir::toNativeSeparators(path)), MessageMs);
    else
        m_status->showMessage(error, MessageMs);
}

bool CScopeWindow::savePicture(const QString &path, QString *error)
{
    return PlotExport::save(*plot(), path, error);
}

void CScopeWindow::chooseExport(bool wholeHistory)
{
    QFileDialog dialog(this,
                       wholeHistory ? QStringLiteral("Export the whole history")
                                    : QStringLiteral("Export the frames in view"),
                       QStringLiteral("kestrix-frames.csv"), CsvFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    QString error;
    // Override cursors are stacked, so this call and the restore have to stay paired, with no
    // return between them.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = exportFrames(path, wholeHistory, &error);
    QApplication::restoreOverrideCursor();
    m_status->showMessage(written ? QStringLiteral("frames written to %1").arg(QDir::toNativeSeparators(path)) : error,
                          MessageMs);
}

bool CScopeWindow::exportFrames(const QString &path, bool wholeHistory, QString *error)
{
    // Indices into the history, first included and last not. With frames at 1.0, 2.0 and 3.0 s and
    // a view from 1.0 to 2.0 s, first is 0 and last is 2: nextafter() gives the next double above
    // the view's end, so a frame exactly on the edge is still exported.
    const int first = wholeHistory ? 0 : m_history.lowerBound(plot()->viewStart());
    // The frames at or before the view's end.
    const int last = wholeHistory ? m_history.size()
                                  : m_history.lowerBound(std::nextafter(plot()->viewEnd(), plot()->viewEnd() + 1));
    // The history's times are seconds since m_originMs, so the origin goes along with them.
    return FrameCsv::writeHistory(path, m_history, first, last, plot()->channels().all(), m_originMs, error);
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
    // An empty path means the user cancelled: no error is shown, and what is open goes on.
    if (!path.isEmpty() && !openReplay(path, &error))
        m_status->setState(error, true);
}

bool CScopeWindow::openReplay(const QString &path, QString *error)
{
    // Opened before the port is closed, so a file that cannot be read leaves the open port and its
    // view alone.
    auto capture = std::make_unique<CCaptureFile>();
    // The bar may hold no rate above 0; 115200 is used then, here and for the session's open.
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
    // Kept until start(), which opens it once the library is loaded.
    m_startReplayPath = path;
    m_startReplay = std::move(capture);
}

bool CScopeWindow::openReplay(const QString &path, std::unique_ptr<CCaptureFile> capture, QString *error)
{
    // The last events of the old port still go to the old view, which startView() then clears.
    closePort();
    startView();
    // Read now, as the capture is moved away in the next step.
    const qint64 lengthUs = capture->lengthUs();
    // The session's maker plays this capture once; the simulated device's
    // comes back for the next open.
    auto held = std::make_shared<std::unique_ptr<CCaptureFile>>(std::move(capture));
    CBuiltInDevice::ReplaySettings settings;
    settings.speed = m_replayBar->speed();
    settings.loop = m_replayBar->loops();
    // The capture sits in a shared_ptr so that the lambda can be copied, which a unique_ptr
    // captured directly would not allow. The first call moves the capture out, so this maker
    // serves a single open.
    m_session.setDeviceMaker([held, settings](QString *why) -> std::unique_ptr<ISessionDevice> {
        return CBuiltInDevice::createReplay(std::move(*held), settings, why);
    });
    const bool opened = m_session.open(QString(), m_portBar->baudRate() > 0 ? m_portBar->baudRate() : 115200,
                                       CHostSession::IfAbsent::Fail, error);
    const CBuiltInDevice::Settings simulator = m_options.simulator;
    // Set again before the result is tested, so that a failed open does not leave the used-up
    // maker behind for the next one.
    m_session.setDeviceMaker([simulator](QString *why) -> std::unique_ptr<ISessionDevice> {
        return CBuiltInDevice::create(simulator, why);
    });
    if (!opened) {
        // The text is read here, so callers have to pass an error that is not null.
        m_status->setState(*error, true);
        return false;
    }
    // Set after the open, since closePort() at the top clears the path and hides the bar.
    m_replayPath = path;
    m_recordBar->setReplayPath(path);
    m_replayBar->setReplay(QFileInfo(path).fileName(), lengthUs);
    m_replayToolBar->setVisible(true);
    return true;
}

IReplayControls *CScopeWindow::replay() const
{
    ISessionDevice *device = simulatedDevice();
    // Null unless there is a device, the session is not closed and the device plays a capture, so
    // callers need just one test.
    return device && m_session.state() != Connection::Closed ? device->replay() : nullptr;
}

void CScopeWindow::showReplay(IReplayControls &controls)
{
    const bool finished = simulatedDevice()->streamFinished();
    // The bar stops at the end, so that the next press of play reaches the playingChanged slot,
    // which seeks back to 0.
    if (finished && m_replayBar->isPlaying())
        m_replayBar->setPlaying(false);
    m_replayBar->setPosition(controls.positionUs());
    const QString failure = controls.failure();
    // A failure goes before the end, and the end before a pause. A replay that runs adds nothing.
    const QString state = !failure.isEmpty()          ? QStringLiteral(": it stopped: %1").arg(failure)
                          : finished                  ? QStringLiteral(", at its end")
                          : !m_replayBar->isPlaying() ? QStringLiteral(", paused")
                                                      : QString();
    // What the window sends it is counted, and plays no part.
    const SDeviceCounts counts = simulatedDevice()->counts();
    const QString received = counts.bytesReceived == 0 ? QString()
                                                       : QStringLiteral("; it received %1 B (%2 frames, %3 packets)")
                                                             .arg(counts.bytesReceived)
                                                             .arg(counts.framesReceived)
                                                             .arg(counts.packetsReceived);
    // One arg() call takes all four texts, so a "%1" in a file name is not filled in by a later
    // one. Only a failure is marked as a problem.
    m_status->setState(QStringLiteral("replaying %1: %2%3%4")
                           .arg(QFileInfo(m_replayPath).fileName(),
                                CReplayBar::positionText(controls.positionUs(), controls.lengthUs()), state, received),
                       !failure.isEmpty());
}

ISessionDevice *CScopeWindow::simulatedDevice() const
{
    // Null while a real port is open. A replay is a device of this kind too.
    return m_session.device();
}

CScopePlot *CScopeWindow::plot() const
{
    return m_plotPanel->plot();
}

bool CScopeWindow::start(QString *error)
{
    // The one failure that makes start() return false. A port or a replay that does not open is
    // told in the status bar, and the window runs on.
    if (!m_host.load(m_options.libraryPath, error))
        return false;
    m_line.attach();
    // Applied by the next opening, with the rate.
    QString lineRefused;
    // When the line refuses the restored settings, the bar takes over those the line holds, so it
    // shows what the next opening will use.
    if (!m_line.setSettings(m_portBar->lineSettings(), &lineRefused))
        m_portBar->setLineSettings(m_line.settings());
    // The options come after the settings the constructor restored and win over them. An empty
    // name or a rate of 0 leaves the restored value.
    if (!m_options.portName.isEmpty())
        m_portBar->setPort(m_options.portName);
    if (m_options.baudRate > 0)
        m_portBar->setBaudRate(m_options.baudRate);
    // The simulated device needs no hardware, so it starts at once; a real
    // port waits for Open unless it was asked for. A replay asked for comes
    // instead.
    m_textClock.start();
    // Not shown from here: openReplay() has already put it in the status bar.
    QString replayError;
    if (m_startReplay)
        openReplay(m_startReplayPath, std::move(m_startReplay), &replayError);
    else if (!m_options.portName.isEmpty() || m_portBar->port() == CPortBar::SimulatedDevice)
        openPort(m_portBar->port(), m_portBar->baudRate());
    // Matters when nothing was opened: the plot and the texts are then still drawn once.
    followState();
    m_statusTimer.start(StatusIntervalMs);
    return true;
}

void CScopeWindow::startView()
{
    // Has to run after closePort() and before the session opens. Earlier, the old port's last
    // events would land in the new view; later, the new port's first frames could be cleared away.
    // The terminal keeps its text.
    m_history.clear();
    plot()->clearMarkers();
    m_frames->clear();
    m_packets->clear();
    // The zero of the history's clock. m_lastFrameMs starts at the same moment, so now() gives 0
    // while a port is waited for and no frame has come.
    m_originMs = QDateTime::currentMSecsSinceEpoch();
    m_lastFrameMs = m_originMs;
    plot()->restartTrigger(); // its clock starts again
    m_lost.start(m_host.pipeline());
    // The host's counts run on from port to port, and countsSince() takes these off again: with
    // 1000 frames here and 1250 later, the status bar shows 250.
    m_countsAtOpen = m_host.counts();
    // Otherwise drops from an earlier port would look like a new gap at the first bytes.
    m_bytesDroppedSeen = m_countsAtOpen.bytesDropped;
    m_badFrames.reset();
    m_status->restartCounts();
    m_session.setReconnect(m_portBar->reconnect());
}

bool CScopeWindow::openPort(const QString &port, qint32 baudRate)
{
    // The old port is closed even if the new one then fails to open. A bad rate is refused before
    // startView(), so the old data stays on view.
    closePort();
    if (baudRate <= 0) {
        m_status->setState(QStringLiteral("not opened: the baud rate is not a number above 0"), true);
        return false;
    }
    startView();
    // With Reconnect a port that is not there yet is waited for, as one that
    // went away is.
    const bool simulated = port == CPortBar::SimulatedDevice;
    const auto ifAbsent =
        m_portBar->reconnect() && !simulated ? CHostSession::IfAbsent::Wait : CHostSession::IfAbsent::Fail;
    QString error;
    // With an empty name the session takes a device from its maker, as in openReplay().
    if (!m_session.open(simulated ? QString() : port, baudRate, ifAbsent, &error)) {
        m_status->setState(error, true);
        return false;
    }
    // The Opened event, which switches the bar otherwise, is still to come.
    if (m_session.state() == Connection::WaitingForPort)
        m_portBar->setOpen(true); // Close stops the wait
    followState();
    return true;
}

void CScopeWindow::closePort()
{
    // Asked before the close, which changes the state.
    const bool wasOpen = m_session.state() != Connection::Closed;
    // What came in before the close reaches the plot, the tables and a
    // recording that stops next.
    m_session.close();
    m_replayPath.clear();
    m_recordBar->setReplayPath(QString());
    m_replayToolBar->setVisible(false);
    // The state text is left alone when nothing was open, so the error of an opening that failed
    // is not replaced by "closed".
    if (!wasOpen)
        return;
    m_history.breakLine();
    followState();
    m_portBar->setOpen(false);
    m_lines->portClosed();
    m_status->setState(QStringLiteral("closed"));
    // Negative counts hide the field.
    m_status->showLost(-1, -1);
}

void CScopeWindow::onPortEvent(const SHostEvent &event)
{
    // The recording and the terminal get the event first; then the session's new state decides
    // whether the redraw timer runs.
    onEvent(event);
    followState();
    switch (event.kind) {
    case SHostEvent::Kind::Opened: {
        m_portBar->setOpen(true);
        m_lines->portOpened();
        const QString device = !simulatedDevice()            ? QString()
                               : simulatedDevice()->replay() ? QStringLiteral(" (a replay)")
                                                             : QStringLiteral(" (simulated device)");
        m_status->setState(QStringLiteral("open %1%2 at %3 baud").arg(event.port, device).arg(event.baudRate));
        break;
    }
    // Unlike after an opening, the view goes on: history, tables, counts and clock are kept, and
    // the break keeps the plot from drawing a line across the time without a port.
    case SHostEvent::Kind::Reopened:
        m_history.breakLine(); // nothing came while it was gone
        m_lines->portOpened();
        m_status->setState(QStringLiteral("reopened %1 at %2 baud").arg(event.port).arg(event.baudRate));
        break;
    case SHostEvent::Kind::Lost:
        m_history.breakLine();
        // With Reconnect the session waits and is not closed, so the bar stays open and Close can
        // end the wait.
        m_portBar->setOpen(m_session.state() != Connection::Closed);
        m_lines->portClosed();
        m_status->setState(QStringLiteral("lost %1: %2").arg(event.port, event.text), true);
        break;
    default:
        m_status->setState(event.text);
        break;
    }
}

void CScopeWindow::onEvent(const SHostEvent &event)
{
    // Before the views, so a recording gets each event that arrives here, whatever the tables and
    // the history keep of it.
    m_recordBar->write(event);
    switch (event.kind) {
    case SHostEvent::Kind::FrameIn:
        m_history.append(secondsOf(event.timeMs), event.frame.m_words, event.frame.m_data0);
        m_frames->add(event);
        // Where now() stops once the port is closed or waited for.
        m_lastFrameMs = event.timeMs;
        break;
    case SHostEvent::Kind::PacketIn:
        m_packets->add(event);
        break;
    case SHostEvent::Kind::BytesIn:
        // Reads the inbox dropped lie before these bytes: no frame spans the gap.
        if (m_host.counts().bytesDropped != m_bytesDroppedSeen) {
            // Noted so that one loss breaks the search once. skip() has to come before add(), or
            // bytes from both sides of the gap could be taken for one frame.
            m_bytesDroppedSeen = m_host.counts().bytesDropped;
            m_badFrames.skip();
        }
        m_badFrames.add(event.bytes);
        m_terminal->add(event);
        break;
    // Port events and changes of the lines land here too, as entries in the terminal.
    default:
        m_terminal->add(event);
        break;
    }
}

bool CScopeWindow::send(const SSendCommand &command)
{
    if (!m_session.isOpen()) {
        m_status->showMessage(QStringLiteral("not sent: the port is not open"), 3000);
        return false;
    }
    if (!m_host.send(command)) {
        // The session is told of the failure as well, and the false returned keeps the send panel
        // from noting the command as sent.
        m_session.sendFailed();
        return false;
    }
    return true;
}

double CScopeWindow::secondsOf(qint64 timeMs) const
{
    // With an origin of 1000000 ms, an event at 1002500 ms lies at 2.5 s.
    return (timeMs - m_originMs) / 1000.0;
}

double CScopeWindow::now() const
{
    // A port closed, or waited for, stops the clock at its last frame.
    return secondsOf(m_session.state() == Connection::Open ? QDateTime::currentMSecsSinceEpoch() : m_lastFrameMs);
}

void CScopeWindow::followState()
{
    if (m_session.state() == Connection::Open) {
        // start() on a running timer would begin its interval anew, so a timer that runs is left
        // alone.
        if (!m_redrawTimer.isActive())
            m_redrawTimer.start(RedrawIntervalMs);
        return;
    }
    // Closed or waited for: what came before is shown, then nothing more
    // comes until the port opens.
    m_redrawTimer.stop();
    // Published at once: the timer that brings the texts has just stopped, and the one redraw
    // queued here may come before TextIntervalMs is over.
    publishText();
    redrawSoon();
}

void CScopeWindow::redrawSoon()
{
    // Several requests before the event loop runs again make one redraw. The zero timer lets the
    // caller finish first, so its other changes are in the same picture.
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QTimer::singleShot(0, this, &CScopeWindow::redraw);
}

void CScopeWindow::redraw()
{
    // Cleared first, so that a change during this redraw can queue another.
    m_redrawPending = false;
    holdPausedView(); // a zoom or a pan moves what the view shows
    plot()->refresh(now());
    // The tables and texts are published at most once per TextIntervalMs, however often the plot
    // is drawn.
    if (m_textClock.hasExpired(TextIntervalMs))
        publishText();
    m_recordBar->flush();
}

void CScopeWindow::publishText()
{
    // Restarted here and not in redraw(), so that a publish from followState() counts too.
    m_textClock.restart();
    m_frames->publish();
    m_packets->publish();
    m_terminal->flush();
    m_measurements->showFrom(*plot());
    m_triggerBar->showState(plot()->trigger().stateText());
}

// While held, the history keeps the frames from the view's start on and refuses newer ones it has
// no room for; updateStatus() shows how many. Run before each refresh, since a pan or a zoom moves
// that start, and when the pause changes.
void CScopeWindow::holdPausedView()
{
    // A single sweep taken stays as a paused view does.
    if (plot()->isPaused() || plot()->trigger().state() == CTrigger::State::Stopped)
        m_history.holdFrom(plot()->viewStart());
    else
        m_history.release();
}

void CScopeWindow::updateStatus()
{
    m_status->showCounts(countsSince(m_host.counts(), m_countsAtOpen), m_badFrames.count());
    // How far back the plot's history reaches, once the oldest frames gave
    // way and the view asks for more.
    double reach = -1;
    // More frames appended than held means old ones gave way. With a view from 0 to 60 s and
    // frames left from 18 to 60 s, the reach is 42 s. While the view's start is covered it stays
    // -1, which hides the text.
    if (m_history.appended() > m_history.size() && m_history.time(0) > plot()->viewStart())
        reach = m_history.time(m_history.size() - 1) - m_history.time(0);
    m_status->showHistory(reach, m_history.isHeld() ? m_history.refused() : -1);
    ISessionDevice *device = simulatedDevice();
    // A real port does not tell what its other end sent, so there is no loss to work out.
    if (!device || !m_session.isOpen()) {
        m_status->showLost(-1, -1);
        return;
    }
    // Writes the replay's position over the state text at each status tick.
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
    // Without a stored layout, or with one Qt does not take, showEvent() sizes the docks instead.
    if (s.contains(QStringLiteral("state")))
        m_layoutRestored = restoreState(s.value(QStringLiteral("state")).toByteArray());
    m_portBar->setPort(s.value(QStringLiteral("port"), CPortBar::SimulatedDevice).toString());
    m_portBar->setBaudRate(s.value(QStringLiteral("baud"), 115200).toInt());
    m_portBar->setReconnect(s.value(QStringLiteral("reconnect"), true).toBool());
    SLineSettings line;
    LineSettingsText::parseShortForm(s.value(QStringLiteral("line"), QStringLiteral("8N1")).toString(), &line);
    LineSettingsText::parseFlow(s.value(QStringLiteral("flow"), QStringLiteral("none")).toString(), &line.flowControl);
    m_portBar->setLineSettings(line);
    // One character for each channel, and only '0' hides: "10111111" hides channel 1, counted from
    // 0. Channels past the end of a short text are shown.
    const QString shown = s.value(QStringLiteral("channels"), QStringLiteral("11111111")).toString();
    for (int c = 0; c < CScopePlot::Channels; ++c)
        plot()->setChannelShown(c, c >= shown.size() || shown[c] != QLatin1Char('0'));
    m_plotPanel->setWindowSeconds(s.value(QStringLiteral("window"), 5.0).toDouble());
    // Before the trigger, whose channel gets its meaning from these.
    restoreChannels();
    m_plotPanel->setFixedRange(s.value(QStringLiteral("rangeMin"), 0.0).toDouble(),
                               s.value(QStringLiteral("rangeMax"), 65535.0).toDouble());
    m_plotPanel->setAutoscale(s.value(QStringLiteral("autoscale"), true).toBool());
    restoreTrigger();
    setDarkTheme(s.value(QStringLiteral("darkTheme"), false).toBool());
}

void CScopeWindow::restoreTrigger()
{
    QSettings &s = *m_settings;
    CTrigger::Settings trigger;
    // The number is checked before the cast: one below 0 or above Normal gives Off.
    const int mode = s.value(QStringLiteral("trigger/mode"), 0).toInt();
    // A single sweep is not taken at the start: it waits for the user.
    trigger.mode = mode >= 0 && mode <= static_cast<int>(CTrigger::Mode::Normal) ? static_cast<CTrigger::Mode>(mode)
                                                                                 : CTrigger::Mode::Off;
    // Clamped to the channels there are: a stored 12 gives 7.
    trigger.channel = std::clamp(s.value(QStringLiteral("trigger/channel"), 1).toInt(), 0, CScopePlot::Channels - 1);
    trigger.edge =
        s.value(QStringLiteral("trigger/falling"), false).toBool() ? CTrigger::Edge::Falling : CTrigger::Edge::Rising;
    const double level = s.value(QStringLiteral("trigger/level"), 32768.0).toDouble();
    trigger.level = std::isfinite(level) ? level : 0;
    // clamp() lets NaN through, because both its comparisons are false for it, so isfinite() is
    // asked first.
    const double position = s.value(QStringLiteral("trigger/position"), 0.25).toDouble();
    trigger.position = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.25;
    m_triggerBar->setSettings(trigger);
    // Read back from the bar, so the plot's trigger runs with what the bar shows even if the bar
    // changed a value.
    plot()->setTrigger(m_triggerBar->settings());
}

void CScopeWindow::restoreChannels()
{
    QSettings &s = *m_settings;
    // Used at a first start, and also when the stored channels cannot be read: they are taken
    // whole or not at all.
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
    // The layout without plot-only: the next start shows everything again.
    s.setValue(QStringLiteral("state"), m_plotOnly ? m_layoutBeforePlotOnly : saveState());
    // The simulated device's path changes from run to run: its entry is kept.
    s.setValue(QStringLiteral("port"), m_portBar->port());
    s.setValue(QStringLiteral("baud"), m_portBar->baudRate());
    s.setValue(QStringLiteral("reconnect"), m_portBar->reconnect());
    s.setValue(QStringLiteral("line"), LineSettingsText::shortForm(m_portBar->lineSettings()));
    s.setValue(QStringLiteral("flow"), LineSettingsText::flowName(m_portBar->lineSettings().flowControl));
    QString shown;
    for (int c = 0; c < CScopePlot::Channels; ++c)
        shown += plot()->isChannelShown(c) ? QLatin1Char('1') : QLatin1Char('0');
    s.setValue(QStringLiteral("channels"), shown);
    s.setValue(QStringLiteral("window"), plot()->windowSeconds());
    s.setValue(QStringLiteral("channelFile"), QString::fromUtf8(CChannels::toJson(plot()->channels().all())));
    // The signs are part of channelFile from now on, which restoreChannels() looks for first.
    s.remove(QStringLiteral("signed"));
    s.setValue(QStringLiteral("autoscale"), plot()->autoscale());
    s.setValue(QStringLiteral("rangeMin"), m_plotPanel->fixedMin());
    s.setValue(QStringLiteral("rangeMax"), m_plotPanel->fixedMax());
    const CTrigger::Settings trigger = m_triggerBar->settings();
    // The enum's number is stored, so the order of CTrigger::Mode is part of the settings' format:
    // restoreTrigger() counts on the single sweep coming after Normal.
    s.setValue(QStringLiteral("trigger/mode"), static_cast<int>(trigger.mode));
    s.setValue(QStringLiteral("trigger/channel"), trigger.channel);
    s.setValue(QStringLiteral("trigger/falling"), trigger.edge == CTrigger::Edge::Falling);
    s.setValue(QStringLiteral("trigger/level"), trigger.level);
    s.setValue(QStringLiteral("trigger/position"), trigger.position);
    s.setValue(QStringLiteral("darkTheme"), ScopeTheme::isDark());
    // Written out now rather than when m_settings is destroyed.
    s.sync();
}

void CScopeWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // True after a restored layout or a first showing, so a window hidden and shown again keeps
    // the sizes the user gave its docks.
    if (m_layoutRestored)
        return;
    // The first start: docks can only be sized once the window has its size.
    // The plot keeps most of the height; the measurements and the send
    // panel share the rest.
    m_layoutRestored = true;
    auto *measurements = findChild<QDockWidget *>(QStringLiteral("measurementsDock"));
    auto *send = findChild<QDockWidget *>(QStringLiteral("sendDock"));
    // A width of 1400 gives 770 and 630.
    resizeDocks({measurements, send}, {width() * 11 / 20, width() * 9 / 20}, Qt::Horizontal);
    // A height of 900 gives 242; from 966 on the limit of 260 holds.
    resizeDocks({measurements}, {std::min(height() * 7 / 26, 260)}, Qt::Vertical);
}

void CScopeWindow::closeEvent(QCloseEvent *event)
{
    // Saved while the layout is still as the user left it, since closePort() hides the replay bar.
    saveSettings();
    // Before the recording stops, so that what comes in with the close is still written.
    closePort();
    stopRecording();
    QString error;
    // The window is going away, so the error goes to stderr, and the close is accepted all the
    // same.
    if (!stopCapture(&error))
        std::fprintf(stderr, "kestrix-scope: %s\n", qPrintable(error));
    event->accept();
}
