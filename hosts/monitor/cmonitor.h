// SPDX-License-Identifier: MIT
#ifndef CMONITOR_H
#define CMONITOR_H

#include "ccapturerecorder.h"
#include "cfilesend.h"
#include "chostline.h"
#include "chostsession.h"
#include "ckestrixhost.h"
#include "cremotecommands.h"
#include "cstatusline.h"
#include "monitoroptions.h"
#include "mqttmessages.h"
#include "shostsummary.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class CCaptureFile;
class CPacedSender;
class CEventOutput;
class IReplayControls;
class ISessionDevice;
class CMqttPublisher;
struct SLineCommand;

// One run of the monitor: the host on a real port or on the simulated device,
// what it sends, the watch on the port, the status line, and the summary at
// the end.
//
// An end (the duration is over, Ctrl-C) first lets what is on its way arrive:
// the simulated device stops its stream, and the monitor waits until
// everything either side sent has been received, so that the summary's counts
// compare like with like; for as long as something still arrives, and a few
// seconds more. What arrives in the first half second is shown; after that,
// what an output far behind has not shown yet is counted, named in the
// summary and not shown, so that a slow output does not hold the end up.
// What was asked to be sent and was not is then named in a warning and in
// the summary, and the run ends with status 1.
//
// A run fails (status 1) for what the operator asked and did not get: a line
// of theirs not sent, a file cut short, the device gone without --reconnect,
// a replay that stopped, output or a capture that cannot be written. Each
// failure is named in a warning as it happens (but for output that cannot be
// written, which may be where warnings go), and error() names the first for
// standard error.
//
// With --mqtt every event also goes to the broker (CMqttPublisher); the end
// then also waits for what is on its way there while the broker is there,
// and the summary says what became of it. Lines from the broker's send topic
// (--mqtt-commands) are taken from the publisher's checked queue at the
// line's pace and sent as typed lines are, but for files; what a remote
// publisher sends is counted and warned of at most once a second, and never
// decides how the run ends.
//
// The line's settings (--databits, --parity, --stopbits, --flow) go with
// the rate to the port's opening, and the control lines of --dtr and --rts
// are set on every opening: a port that cannot honour one of them keeps the
// run from starting. Typed line commands (break, dtr, rts, lines) that the
// port cannot carry out are refused with the reason, and the run goes on.
// The device's changes of its control lines are events like any other.
//
// Main thread only.
class CMonitor : public QObject
{
    Q_OBJECT

public:
    CMonitor(const SMonitorOptions &options, CEventOutput &output, QObject *parent = nullptr);
    ~CMonitor() override;

    // With --replay: the capture (or raw file) the built-in device plays
    // instead of the simulated device's stream, opened and checked. Before
    // start().
    void setReplay(std::unique_ptr<CCaptureFile> capture);

    // Loads the library, starts the simulated device (or the replay) when no
    // port is given, opens the port (with --reconnect, waits for one that is
    // not there yet), starts the capture and starts sending. False with a
    // one-line reason.
    bool start(QString *error);

public slots:
    // Ends the run: the first call lets what is on its way arrive, a second
    // one ends at once.
    void requestEnd();
    // A line typed on standard input.
    void sendLine(const QString &line);
    // Ends the run at once with status 1: something it cannot go on without
    // failed (writing the events, say).
    void endOnError(const QString &reason);
    // Keys typed in the terminal view, for the device as they are: each a
    // piece with no event of its own (the tx bytes show them), paced with
    // --char-delay and --line-delay.
    void sendKeys(const QByteArray &keys);
    // A file of the run (the log, the CSV file, the capture) failed: an error
    // event on the output too, then the end.
    void endOnFileError(const QString &reason);

public:
    // Why the run failed, one line for standard error: the first failure,
    // and how many more there were. Empty when it did not fail.
    QString error() const;
    // The summary so far, as its lines read (the terminal view's statistics).
    QStringList statistics() const;

signals:
    void finished(int exitCode);

private:
    // The port's own state is the session's.
    enum class State { Running, Settling, Finished };

    bool startMqtt(QString *error);
    // With --replay: ends the run once the replay has played to its end
    // (without --replay-loop), or stopped.
    void watchReplay();
    QString replayStatus() const;
    SMqttHostState mqttHostState() const;
    QString mqttStatus() const;
    void onPortEvent(const SHostEvent &event);
    void portOpened(const SHostEvent &opened);
    void showStatus();
    // What the host hands out, a batch at a time.
    void onEvents(const CHostEventBatch &batch);
    void onEvent(const SHostEvent &event);
    // Late in the end: counts a frame, packet or read as not shown (true),
    // or leaves any other event to be shown (false).
    bool countNotShown(const SHostEvent &event);
    // Stops the files going out; what is left of them is not sent, and why.
    void stopFiles(const QString &why);
    void sendConfigured();
    // The operator's own sends: from the command line (given as the option
    // was) or typed. What is not sent fails the run.
    void send(const SSendCommand &command, const QString &given);
    void notSent(const QString &given, const QString &why);
    // Raw bytes and text at the pace of --char-delay and --line-delay: sent
    // as the command was given, the bytes in pieces. False when the pace
    // holds too much already.
    bool sendPaced(const SSendCommand &command);
    // Stops the paced bytes; what waits of them is not sent, and why.
    void stopPaced(const QString &why);
    // The line's own typed commands; what the port cannot do is said, and
    // fails nothing.
    void runLineCommand(const SLineCommand &command, const QString &given);
    // Sets the control lines of --dtr and --rts; false with the reason.
    bool setOutputsAtOpen(QString *error);
    // "--dtr off --rts on", as given.
    QString outputsGiven() const;
    // With --replay and no line option: what a pseudo-terminal can run of
    // the recorded line; said in an info event.
    void takeReplayLine();
    // Why nothing can be sent now; empty when it can.
    QString whyNotSendable() const;
    // The broker's commands, as the line allows them.
    void takeRemoteCommands();
    void sendRemote(const SRemoteCommand &remote);
    void reportRemoteRefusals(bool all);
    // The run has failed: the first reason is the one error() gives.
    void fail(const QString &reason);
    void portLost(const SHostEvent &lost);
    void settle();
    bool everythingArrived() const;
    qint64 arrivalProgress() const; // grows while anything still arrives
    void finish();
    void reportNotSent(const SHostSummary &result);
    SHostSummary summary() const;
    void report(SHostEvent::Kind kind, const QString &text);

    const SMonitorOptions m_options;
    CEventOutput &m_output;
    CKestrixHost m_host;
    CFileSend m_files;
    CHostSession m_session; // the port: opened, watched, waited for, closed
    CHostLine m_line; // its settings and control lines
    // Without --port: the simulated device, which the session owns; it keeps
    // it for the run, which opens it once.
    ISessionDevice *m_device = nullptr;
    // With --replay: what the built-in device plays (the session's device).
    IReplayControls *m_replay = nullptr;
    QString m_replayWarning; // what the capture's reader had to say of it
    CCaptureRecorder m_capture; // with --capture
    std::unique_ptr<CPacedSender> m_paced; // with --char-delay or --line-delay
    qint64 m_pacedBytesNotSent = 0;
    std::unique_ptr<CMqttPublisher> m_mqtt; // with --mqtt
    QString m_portName;
    State m_state = State::Running;
    QString m_failure; // the first
    int m_moreFailures = 0;
    bool m_everOpened = false;
    bool m_starting = false; // in start(), which says why a first opening failed
    QString m_startFailure; // the control lines at the first opening, in start()
    // With --replay: the line the capture was recorded at, and its records
    // of the control lines.
    SLineSettings m_replayLine;
    qint64 m_replayLineRecords = 0;
    int m_reopened = 0;
    int m_filesSent = 0;
    qint64 m_fileBytesNotSent = 0;
    QElapsedTimer m_clock;
    QElapsedTimer m_settleClock; // since the last progress while settling
    QElapsedTimer m_endClock; // since the end was asked for
    qint64 m_framesNotShown = 0;
    qint64 m_packetsNotShown = 0;
    qint64 m_bytesNotShown = 0;
    qint64 m_settleProgress = 0;
    CStatusLine m_status;
    QTimer m_statusTimer;
    QTimer m_repeatTimer;
    QTimer m_durationTimer;
    QTimer m_settleTimer;
    QTimer m_remoteTimer; // the next remote command, once the line allows it
    QElapsedTimer m_lastRemote; // since the last remote command was taken
};

#endif // CMONITOR_H
