#ifndef CSCOPEWINDOW_H
#define CSCOPEWINDOW_H

#include "ckestrixhost.h"
#include "clostcount.h"
#include "cportwatch.h"
#include "crecorder.h"
#include "csamplehistory.h"
#include "scopeoptions.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>

class CEventTableModel;
class CPlotPanel;
class CPortBar;
class CRecordBar;
class CScopePlot;
class CScopeStatusBar;
class CSendPanel;
class CTerminalView;
class QAction;
class QSettings;

// kestrix-scope's window: it wires the parts (port bar, plot, frame and
// packet tables, terminal, send panel, status bar) to a CKestrixHost, which
// loads the library as any host does.
//
// The library's workers hand frames and packets to the host's inbox, which
// this thread drains every few milliseconds; each frame then goes into the
// plot's history and the frame table's ring, and nothing more. The redraw
// timer, about 30 times a second, redraws the plot and publishes what the
// tables and the terminal gathered since.
//
// Main thread only.
class CScopeWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int RedrawIntervalMs = 33;
    static constexpr int StatusIntervalMs = 250;

    enum class Connection { Closed, Open, WaitingForPort };

    explicit CScopeWindow(const SScopeOptions &options, QWidget *parent = nullptr);
    ~CScopeWindow() override;

    // Loads the library and, for the simulated device or a port given on
    // the command line, opens it. False with a one-line reason when the
    // library does not load; a port that does not open only says so.
    bool start(QString *error);

    // `port` may be CPortBar::SimulatedDevice.
    bool openPort(const QString &port, qint32 baudRate);
    void closePort();
    Connection connection() const { return m_connection; }

    // To eventsPath in the format its extension names (a log for any other).
    bool startRecording(const QString &eventsPath, QString *error);
    void stopRecording();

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
    const CRecorder &recorder() const;
    CRecordBar *recordBar() const { return m_recordBar; }
    // While the simulated device is open.
    CBuiltInDevice *simulatedDevice() const { return m_device.get(); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildDocks();
    void restoreSettings();
    void onEvent(const SHostEvent &event);
    void onLost(const SHostEvent &event);
    void onReopened(const SHostEvent &event);
    void send(const SSendCommand &command);
    void redraw();
    void updateStatus();
    double secondsOf(qint64 timeMs) const;
    double now() const;

    const SScopeOptions m_options;
    std::unique_ptr<QSettings> m_settings;
    CKestrixHost m_host;
    CPortWatch m_watch;
    CSampleHistory m_history;
    std::unique_ptr<CBuiltInDevice> m_device;
    Connection m_connection = Connection::Closed;
    bool m_layoutRestored = false; // the docks' sizes came from the settings
    QString m_portName; // what the host opened
    qint32 m_baudRate = 0;
    qint64 m_originMs = 0; // time 0 of the plot: when the user opened the port
    qint64 m_lastFrameMs = 0;
    CLostCount m_lost; // against the simulated device

    CPortBar *m_portBar = nullptr;
    CPlotPanel *m_plotPanel = nullptr;
    CEventTableModel *m_frames = nullptr;
    CEventTableModel *m_packets = nullptr;
    CTerminalView *m_terminal = nullptr;
    CSendPanel *m_sendPanel = nullptr;
    CScopeStatusBar *m_status = nullptr;
    CRecordBar *m_recordBar = nullptr;
    QTimer m_redrawTimer;
    QTimer m_statusTimer;
};

#endif // CSCOPEWINDOW_H
