// SPDX-License-Identifier: MIT
#ifndef CMQTTPUBLISHER_H
#define CMQTTPUBLISHER_H

#include "cmqttoutbox.h"
#include "cremotecommands.h"
#include "mqttcounts.h"
#include "mqttmessages.h"
#include "mqttsettings.h"

#include <QMutex>
#include <QObject>

#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

class CMqttClient;

// A host's events, published to an MQTT broker as the --json view writes
// them (see MqttMessages), with a retained status every second and a will
// that sets it offline when the host dies.
//
// The host never waits for the broker: publish() puts the event in a
// bounded outbox and returns. A thread of the publisher's own, polling every
// PollMs as the library's workers do (every millisecond while messages are
// on their way), takes the outbox every BatchIntervalMs, turns it into
// messages (one per event name, many events to a message at high rates),
// and hands them to the client's network thread, at most
// MaxMessagesInFlight at a time, so that a slow or absent broker holds
// memory to the outbox's size. While the broker is away the client connects
// again with a growing pause; what the outbox could not hold meanwhile is
// dropped and counted (counts()).
//
// A message counts as published once the broker has it: at QoS 1 when it
// acknowledges it (the client sends it again after a loss until it has), at
// QoS 0, which has no acknowledgement, when the broker answers a question
// asked after it on the same connection (CMqttClient::askForAnswer()),
// after each pass's hand-overs. Until then it is on
// its way, and holds its place in the window. What a lost connection takes
// with it at QoS 0 is dropped when it was never written to the network, and
// unconfirmed when it was: a broker that stopped may have handled it or not.
// The question is also how a broker that stops answering is found within
// CMqttClient::AnswerTimeoutMs, whatever the QoS.
//
// With settings.commands, the lines published on PREFIX/DEVICE/send are
// checked and queued in commands() (CRemoteCommands), for the host to take
// once commandsWaiting() says there are some.
//
// Main thread: create, start, publish, flush, end and destroy it there; its
// signals arrive there.
class CMqttPublisher : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollMs = 10;
    static constexpr int BatchIntervalMs = 50;
    static constexpr int StatusIntervalMs = 1000;
    static constexpr int MaxMessagesInFlight = 64;
    static constexpr int MaxQuestionsOnTheirWay = 8;
    static constexpr int ConnectTimeoutMs = 10000;
    // Made into messages at one time, at most: what waits for the broker
    // waits in the outbox, which holds it to its size.
    static constexpr qint64 TakeBytes = 4 * 1024 * 1024;
    // How long the end waits for the summary and the last status to go out.
    static constexpr int EndWaitMs = 2000;

    // settings.device must be set.
    explicit CMqttPublisher(const SMqttSettings &settings, QObject *parent = nullptr);
    ~CMqttPublisher() override;

    // Reads the password, connects, waits for the broker to accept and
    // starts publishing. False with one line saying why, never holding the
    // password.
    bool start(const SMqttHostState &host, QString *error);

    // Never waits. After flush(), the event is counted as dropped at once.
    void publish(const SHostEvent &event);
    // The host's state and counts of now, for the next status; one that
    // opened or closed the port goes out at once.
    void setHostState(const SMqttHostState &host);

    SMqttCounts counts() const;
    bool isConnected() const;
    CRemoteCommands &commands() { return m_commands; }

    // The end, in two steps. flush() lets what is waiting go out while the
    // broker is there and takes it, until it has taken nothing for
    // stallMs, and counts what is left as dropped: the counts are final.
    // end() publishes the summary (when there is one) and the final status,
    // offline, and says goodbye, so that the broker keeps the will to
    // itself: one wait of at most EndWaitMs for a broker that takes nothing.
    void flush(int stallMs);
    void end(const QByteArray &summary, const SMqttHostState &host);

signals:
    // From the network thread, when commands() went from empty to not:
    // once until the host has found it empty again.
    void commandsWaiting();
    void connectionLost(const QString &reason);
    void connectionMadeAgain();

private:
    enum class Pass { Idle, Busy, Stopped };
    // Publisher thread: one pass; Busy while messages wait or are on their way.
    Pass pass(qint64 nowMs);
    // What the network thread reported since the last call: messages
    // published (QoS 0: written; 1: acknowledged), questions answered, a loss.
    void settle(const QVector<int> &confirmed, const QVector<int> &answers, bool lost);
    // Asks the broker a question about what was handed over since the last
    // one, while fewer than MaxQuestionsOnTheirWay are on their way: one
    // after each pass's hand-overs, so that confirmations stream as the
    // messages do.
    void askIfDue();
    // What is in flight when it can no longer be published: a lost
    // connection's (QoS 0), or what is left at the end.
    void giveUpInFlight(SMqttTally *dropped, SMqttTally *unconfirmed);
    void handOver(SMqttMessage &message);
    void dropLeftovers();
    // With settings.commands, what became of them so far.
    std::optional<SRemoteCommandCounts> commandCounts() const;
    void addDropped(const SMqttTally &tally);
    // Hands message to the client and waits, at most timeoutMs, for it to be published.
    bool publishAndWait(const QByteArray &topic, const QByteArray &payload, bool retain, int timeoutMs);

    // Network thread.
    void onConnected();
    void onLost(const QString &reason);
    void onPublished(int messageId);
    void onAnswered(int askId);
    void onMessage(const char *topic, const char *payload, qint64 size, bool retained);

    const SMqttSettings m_settings;
    const QByteArray m_statusTopic;
    const QByteArray m_summaryTopic;
    const QByteArray m_commandTopic;
    CRemoteCommands m_commands;
    std::unique_ptr<CMqttClient> m_client;
    std::thread m_thread;
    bool m_ended = false; // main thread

    mutable QMutex m_mutex;
    // Guarded by m_mutex:
    CMqttOutbox m_outbox;
    SMqttHostState m_host;
    bool m_connected = false;
    bool m_everConnected = false;
    int m_losses = 0; // connections lost so far
    bool m_statusNow = false; // connected, or the port opened or closed: the status goes out at once
    QVector<int> m_confirmed; // published, by message id, not yet settled
    QVector<int> m_answers; // questions answered, not yet settled
    qint64 m_published = 0;
    SMqttTally m_dropped; // after the outbox: lost with a connection, or left at the end
    SMqttTally m_unconfirmed;
    int m_reconnects = 0;
    bool m_flushing = false; // take the outbox now, not at the next interval
    bool m_stopping = false; // flush() has stopped the publisher's thread

    // Publisher thread only (and the main thread once it has ended):
    std::deque<SMqttMessage> m_ready; // made from the outbox, not handed over yet
    struct SInFlight
    {
        SMqttTally tally;
        qint64 order = 0; // of the messages handed over
        bool written = false; // QoS 0: to the network
    };
    std::unordered_map<int, SInFlight> m_inFlight; // by message id
    qint64 m_handedOver = 0; // messages handed over so far: the order of the next
    bool m_unasked = false; // something was handed over since the last question
    struct SQuestion
    {
        int askId;
        qint64 covers; // it answers for the messages of lower order
    };
    std::deque<SQuestion> m_questions; // on their way, oldest first
    qint64 m_nextTakeMs = 0;
    qint64 m_nextStatusMs = 0;
    int m_seenLosses = 0;
    QVector<SHostEvent> m_taken; // the outbox's other buffer, between two takes
};

#endif // CMQTTPUBLISHER_H
