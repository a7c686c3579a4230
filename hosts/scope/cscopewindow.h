// SPDX-License-Identifier: MIT
#ifndef CSCOPEWINDOW_H
#define CSCOPEWINDOW_H

#include "cbadframecount.h"
#include "chostline.h"
#include "chostsession.h"
#include "ckestrixhost.h"
#include "clostcount.h"
#include "crecorder.h"
#include "csamplehistory.h"
#include "scopeoptions.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <memory>

class CCaptureFile;
class CCaptureRecorder;
class CChannelsEditor;
class CEventTableModel;
class CMeasurementsView;
class CPlotPanel;
class CLinesIndicator;
class CPortBar;
class CRecordBar;
class CReplayBar;
class CScopePlot;
class CScopeStatusBar;
class CSendPanel;
class CTerminalView;
class CTriggerBar;
class IReplayControls;
class ISessionDevice;
class QAction;
class QDockWidget;
class QSettings;
class QToolBar;

// kestrix-scope's window: it wires the parts (port, record, trigger and
// replay bars, the plot, the measurements and channels, the frame and
// packet tables, terminal, send panel, status bar) to a CKestrixHost, which
// loads the library as any host does, and its CHostSession, which opens,
// watches and closes the port, and it holds the menus (File, View, Capture,
// Help) and their keys.
//
// The library's workers hand frames and packets to the host's inbox, which
// this thread drains every few milliseconds; each frame then goes into the
// plot's history and the frame table's ring, and nothing more. While a port
// is open the redraw timer, about 30 times a second, redraws
// the plot when something changed in it (the trigger reads the new frames
// then), and a few times a second the tables, the terminal and the
// measurements publish what they gathered since. With the port closed, or
// waited for, nothing comes in: the plot is redrawn only when it asks to be.
//
// While the plot is paused, or holds a single sweep, its history holds the
// frames in view, whatever comes after (CSampleHistory::holdFrom); the
// status bar counts the frames it could not keep.
//
// It fits a screen of 1024 x 600: the docks scroll and can be closed, every
// text of the status bar is cut to its room, and the window's minimum size
// is MinimumWidth x MinimumHeight at most.
//
// Main thread only.
class CScopeWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int RedrawIntervalMs = 33;
    static constexpr int TextIntervalMs = 250; // the tables, the terminal and the measurements
    static constexpr int StatusIntervalMs = 250;
    static constexpr int MinimumWidth = 1000;
    static constexpr int MinimumHeight = 540; // a 600-line screen less a title bar and a panel

    using Connection = CHostSession::State;

    explicit CScopeWindow(const SScopeOptions &options, QWidget *parent = nullptr);
    ~CScopeWindow() override;

    // Loads the library and, for the simulated device or a port given on
    // the command line, opens it. False with a one-line reason when the
    // library does not load; a port that does not open only says so.
    bool start(QString *error);

    // `port` may be CPortBar::SimulatedDevice. A port that is not there is
    // waited for when Reconnect is on.
    bool openPort(const QString &port, qint32 baudRate);
    void closePort();
    Connection connection() const { return m_session.state(); }

    // To eventsPath in the format its extension names (a log for any other).
    bool startRecording(const QString &eventsPath, QString *error);
    void stopRecording();

    // Every byte each way, as the tool reported it, to a capture, from now
    // until stopCapture(); false with a one-line reason (CRecordBar's).
    bool startCapture(const QString &path, QString *error);
    bool stopCapture(QString *error);
    const CCaptureRecorder &capture() const;

    // Plays the capture (or raw file) at path into the built-in device,
    // which the window then reads like any port; false with a one-line
    // reason. The replay bar controls it.
    bool openReplay(const QString &path, QString *error);
    // The same with the file already opened (kestrix-scope --replay), at the
    // next start().
    void replayAtStart(const QString &path, std::unique_ptr<CCaptureFile> capture);
    // The replay playing now, if one is.
    IReplayControls *replay() const;
    CReplayBar *replayBar() const { return m_replayBar; }

    // The plot as seen, to a PNG or (.svg) an SVG; the frames in view or the
    // whole history as CSV. False with a one-line reason.
    bool savePicture(const QString &path, QString *error);
    bool exportFrames(const QString &path, bool wholeHistory, QString *error);

    // The plot alone, the docks and bars hidden; and back as they were.
    void setPlotOnly(bool on);
    bool isPlotOnly() const { return m_plotOnly; }
    void setDarkTheme(bool dark);

    void saveSettings();

    // The parts, for tests and benchmarks.
    const CKestrixHost &host() const { return m_host; }
    const CSampleHistory &history() const { return m_history; }
    CScopePlot *plot() const;
    CPlotPanel *plotPanel() const { return m_plotPanel; }
    CPortBar *portBar() const { return m_portBar; }
    CSendPanel *sendPanel() const { return m_sendPanel; }
    CEventTableModel *frameTable() const { return m_frames; }
    CEventTableModel *packetTable() const { return m_packets; }
    CTerminalView *terminal() const { return m_terminal; }
    CScopeStatusBar *scopeStatusBar() const { return m_status; }
    CTriggerBar *triggerBar() const { return m_triggerBar; }
    CChannelsEditor *channelsEditor() const { return m_channelsEditor; }
    CMeasurementsView *measurementsView() const { return m_measurements; }
    const CRecorder &recorder() const;
    CRecordBar *recordBar() const { return m_recordBar; }
    QAction *action(const QString &name) const;
    // Since the simulated device (or a replay) was opened, until another
    // port is.
    ISessionDevice *simulatedDevice() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QDockWidget *addDock(const QString &title, QWidget *content);
    void buildDocks();
    void buildReplayBar();
    void buildMenus();
    // A menu entry with a name for tests, a key, and what it does.
    QAction *addEntry(QMenu *menu, const QString &name, const QString &text, const QKeySequence &key);
    // What opening anything starts with: an empty plot and tables.
    void startView();
    void restoreSettings();
    void restoreChannels();
    void restoreTrigger();
    void onEvent(const SHostEvent &event);
    void onPortEvent(const SHostEvent &event);
    // False when it was not sent: the port is not open, or the tool refused it.
    bool send(const SSendCommand &command);
    void redraw();
    // Once, as soon as the event loop gets to it: with the port closed.
    void redrawSoon();
    void publishText();
    // The redraw timer runs while something may come in.
    void followState();
    // A paused plot's history keeps what it shows; a running one gives way.
    void holdPausedView();
    void updateStatus();
    void chooseReplay();
    void choosePicture();
    void chooseExport(bool wholeHistory);
    void showHelp();
    void showAbout();
    bool openReplay(const QString &path, std::unique_ptr<CCaptureFile> capture, QString *error);
    void showReplay(IReplayControls &replay);
    double secondsOf(qint64 timeMs) const;
    double now() const;

    const SScopeOptions m_options;
    std::unique_ptr<QSettings> m_settings;
    CKestrixHost m_host;
    CHostSession m_session;
    CHostLine m_line; // the port's settings beyond the rate, and its control lines
    CSampleHistory m_history;
    QString m_replayPath; // of the replay the session plays, while it does
    QString m_startReplayPath; // replayAtStart()'s
    std::unique_ptr<CCaptureFile> m_startReplay;
    bool m_layoutRestored = false; // the docks' sizes came from the settings
    qint64 m_originMs = 0; // time 0 of the plot: when the user opened the port
    qint64 m_lastFrameMs = 0;
    CLostCount m_lost; // against the simulated device
    CKestrixHost::Counts m_countsAtOpen; // the host's counts when the port was opened
    CBadFrameCount m_badFrames; // since the port was opened
    qint64 m_bytesDroppedSeen = 0; // the host's count of dropped read bytes at the last read handled
    bool m_plotOnly = false;
    QByteArray m_layoutBeforePlotOnly;

    CPortBar *m_portBar = nullptr;
    CLinesIndicator *m_lines = nullptr;
    CPlotPanel *m_plotPanel = nullptr;
    CEventTableModel *m_frames = nullptr;
    CEventTableModel *m_packets = nullptr;
    CTerminalView *m_terminal = nullptr;
    CSendPanel *m_sendPanel = nullptr;
    CChannelsEditor *m_channelsEditor = nullptr;
    CMeasurementsView *m_measurements = nullptr;
    CScopeStatusBar *m_status = nullptr;
    CRecordBar *m_recordBar = nullptr;
    CTriggerBar *m_triggerBar = nullptr;
    QToolBar *m_portToolBar = nullptr;
    QAction *m_replayAction = nullptr;
    CReplayBar *m_replayBar = nullptr;
    QToolBar *m_replayToolBar = nullptr;
    QTimer m_redrawTimer;
    bool m_redrawPending = false; // redrawSoon() was called, redraw() not yet
    QElapsedTimer m_textClock; // since the tables and the terminal last published
    QTimer m_statusTimer;
};

#endif // CSCOPEWINDOW_H
