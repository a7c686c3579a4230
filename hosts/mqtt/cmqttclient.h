// SPDX-License-Identifier: MIT
#ifndef CMQTTCLIENT_H
#define CMQTTCLIENT_H

#include "mqttsettings.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

struct mosquitto;

// One connection to an MQTT broker (MQTT 3.1.1, through libmosquitto). The
// first connection is made by connectToBroker() on the caller's thread, so
// that a broker that refuses it is a reason right away; from then on a
// network thread of the client's own sends, receives, keeps the connection
// alive and, when it is lost, makes it again after a pause that grows from
// one to ten seconds.
//
// The thread is its own rather than libmosquitto's so that it can always be
// stopped: it looks at its stop flag every LoopStepMs, never blocks on the
// socket, and is joined, never cancelled (a thread cancelled inside the
// library may hold one of its locks).
//
// A broker that stops answering (its machine hangs, its process is
// stopped) keeps the connection open and takes nothing: the client asks it
// for an answer after what it hands over (askForAnswer()), and a question
// left unanswered for AnswerTimeoutMs cuts the connection, which is then
// lost as any other is ("the broker stopped answering").
//
// The handlers run on the network thread (the first `connected` on the
// caller's). publish() may be called from any thread once connected; the
// rest from the thread that made the client.
class CMqttClient
{
public:
    struct Handlers
    {
        std::function<void()> connected; // the first time and again after a loss
        // reason: a whole phrase ("the broker stopped answering", "the broker
        // went away: the connection was lost").
        std::function<void(const QString &reason)> lost;
        std::function<void(int messageId)> published; // QoS 0: written to the network; 1: acknowledged
        // The answer to askForAnswer(askId): the broker has handled all that
        // was handed over before it.
        std::function<void(int askId)> answered;
        // A message on a subscribed topic, as libmosquitto holds it: nothing
        // is copied before the handler has looked at its size.
        std::function<void(const char *topic, const char *payload, qint64 size, bool retained)> message;
    };

    static constexpr int LoopStepMs = 100;
    // How long the broker may leave a question, or the keep-alive's ping,
    // unanswered before the connection is taken as lost.
    static constexpr int AnswerTimeoutMs = 5000;
    // How long the goodbye may take to go out.
    static constexpr int GoodbyeWaitMs = 1000;

    // False in a monitor built without MQTT, whose client refuses every broker.
    static bool isAvailable();

    CMqttClient(const SMqttSettings &settings, Handlers handlers);
    ~CMqttClient();

    CMqttClient(const CMqttClient &) = delete;
    CMqttClient &operator=(const CMqttClient &) = delete;

    // Before connectToBroker(): what the broker publishes, retained, when it
    // loses this client without a goodbye.
    void setWill(const QByteArray &topic, const QByteArray &payload);
    // Before connectToBroker(): a topic subscribed at every connection.
    void subscribeOnConnect(const QByteArray &topic);

    // Connects and waits at most timeoutMs for the broker to accept, then
    // starts the network thread. False with one line naming the broker and
    // why: no such host, nobody listening, a certificate that does not hold,
    // credentials refused, no answer.
    bool connectToBroker(const QByteArray &password, int timeoutMs, QString *error);

    // Hands a message to the network thread. False when it would not take it
    // (not connected, at QoS 0); *messageId names it in `published`.
    bool publish(const QByteArray &topic, const QByteArray &payload, bool retain, int *messageId);
    // Asks the broker for an answer (`answered`) that it gives only once it
    // has handled everything handed over before: at QoS 0, the one sign that
    // what was written reached it. Questions are answered in the order they
    // were asked; false when not connected. Any thread, as publish().
    bool askForAnswer(int *askId);

    // Stops the network thread and waits for it: with Stop::AfterGoodbye
    // once the goodbye is out (then the broker keeps the will to itself), or
    // after GoodbyeWaitMs; with Stop::Now at once, for a broker that takes
    // nothing more. Either way within LoopStepMs of that.
    enum class Stop { AfterGoodbye, Now };
    void disconnect(Stop stop = Stop::AfterGoodbye);

private:
    static void onConnect(mosquitto *, void *self, int code);
    static void onDisconnect(mosquitto *, void *self, int code);
    static void onPublish(mosquitto *, void *self, int messageId);
    static void onUnsubscribe(mosquitto *, void *self, int askId);
    static void onMessage(mosquitto *, void *self, const struct mosquitto_message *message);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    // Network thread: runs the connection until m_stop, and makes it again
    // when it is lost, unless a goodbye was said.
    void runNetwork();
    // Network thread: false when told to stop meanwhile.
    bool pauseUnlessStopped(int ms);
    // Network thread: cuts a connection whose broker left a question
    // unanswered for AnswerTimeoutMs; the next step of the loop loses it.
    void cutIfUnanswered();
    // Network thread, at a connection made or lost.
    void forgetQuestions();

    // savedErrno: errno right after the call that failed.
    QString failure(int code, int savedErrno = 0) const;
    QString lastError() const;

    const SMqttSettings m_settings;
    const Handlers m_handlers;
    mosquitto *m_client = nullptr;
    QByteArray m_subscription;
    // What a question unsubscribes from: a topic of ours that no one
    // subscribes to, so that the question changes nothing at the broker.
    QByteArray m_questionTopic;
    std::thread m_network;
    std::atomic<bool> m_stop {false}; // the network thread ends
    std::atomic<bool> m_goodbye {false}; // disconnect() said it: no connecting again
    // The broker's last answer to a connection: -1 before the first, 0 accepted.
    std::atomic<int> m_connack {-1};
    std::atomic<bool> m_accepted {false}; // a connection was accepted once
    std::atomic<bool> m_online {false}; // connected and accepted now
    mutable QMutex m_questionMutex;
    // Guarded by m_questionMutex: the questions on their way, oldest first:
    // their ids and when they were asked (steady ms).
    std::deque<std::pair<int, qint64>> m_questions;
    // The connection was cut for a question left unanswered.
    std::atomic<bool> m_unanswered {false};
    mutable QMutex m_logMutex;
    QString m_lastError; // guarded by m_logMutex: libmosquitto's last error message
};

#endif // CMQTTCLIENT_H
