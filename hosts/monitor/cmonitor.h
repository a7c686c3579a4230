#ifndef CMONITOR_H
#define CMONITOR_H

#include "cfilesend.h"
#include "ckestrixhost.h"
#include "cportwatch.h"
#include "cstatusline.h"
#include "monitoroptions.h"
#include "mqttmessages.h"
#include "shostsummary.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class CBuiltInDevice;
class CEventOutput;
class CMqttPublisher;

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
// summary and not shown, so that a slow output does not hold the end up. What was asked to be sent and was not is then named in a
// warning and in the summary, and the run ends with status 1.
//
// With --mqtt every event also goes to the broker (CMqttPublisher); the end
// then also waits for what is on its way there while the broker is there,
// and the summary says what became of it. Lines from the broker's send topic
// (--mqtt-commands) are sent as typed lines are, but for files.
//
// Main thread only.
class CMonitor : public QObject
{
    Q_OBJECT

public:
    CMonitor(const SMonitorOptions &options, CEventOutput &output, QObject *parent = nullptr);
    ~CMonitor() override;

    // Loads the library, starts the simulated device when no port is given,
    // opens the port (with --reconnect, waits for one that is not there yet)
    // and starts sending. False with a one-line reason.
    bool start(QString *error);

public slots:
    // Ends the run: the first call lets what is on its way arrive, a second
    // one ends at once.
    void requestEnd();
    // A line typed on standard input.
    void sendLine(const QString &line);
    // A line published on the broker's send topic.
    void sendRemoteLine(const QString &line);
    // Ends the run at once with status 1: something it cannot go on without
    // failed (writing the events, say). The first reason is kept.
    void endOnError(const QString &reason);

public:
    // What ended the run with endOnError(), for standard error; empty otherwise.
    QString error() const { return m_error; }

signals:
    void finished(int exitCode);

private:
    enum class State { Running, WaitingForPort, Settling, Finished };

    bool startMqtt(QString *error);
    SMqttHostState mqttHostState() const;
    QString mqttStatus() const;
    void portOpened();
    void showStatus();
    void onEvent(const SHostEvent &event);
    // Late in the end: counts a frame, packet or read as not shown (true),
    // or leaves any other event to be shown (false).
    bool countNotShown(const SHostEvent &event);
    // Stops the files going out; what is left of them is not sent, and why.
    void stopFiles(const QString &why);
    void sendConfigured();
    // False, with a warning naming the line and where it came from, when it
    // is not a send command.
    bool parseLine(const QString &line, const QString &from, SendFiles files, SSendCommand *command);
    void send(const SSendCommand &command);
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
    CPortWatch m_watch; // the port's presence, and the retries while it is gone
    std::unique_ptr<CBuiltInDevice> m_device; // without --port
    std::unique_ptr<CMqttPublisher> m_mqtt; // with --mqtt
    QString m_portName;
    State m_state = State::Running;
    int m_exitCode = 0;
    QString m_error;
    bool m_everOpened = false;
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
};

#endif // CMONITOR_H
