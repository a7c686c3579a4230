#ifndef CMQTTCLIENT_H
#define CMQTTCLIENT_H

#include "mqttsettings.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

struct mosquitto;

// One connection to an MQTT broker (MQTT 3.1.1, through libmosquitto). The
// first connection is made by connectToBroker() on the caller's thread, so
// that a broker that refuses it is a reason right away; from then on
// libmosquitto's own network thread sends, receives, keeps the connection
// alive and, when it is lost, makes it again after a pause that grows from
// one to ten seconds.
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
        std::function<void(const QString &reason)> lost;
        std::function<void(int messageId)> published; // QoS 0: written to the network; 1: acknowledged
        std::function<void(const QByteArray &topic, const QByteArray &payload)> message;
    };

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

    // A goodbye: the broker keeps the will to itself. Stops the network
    // thread; with Stop::Now without waiting for it, for a broker that
    // takes nothing more, whose full socket would hold the thread until
    // the keepalive gives up.
    enum class Stop { AfterGoodbye, Now };
    void disconnect(Stop stop = Stop::AfterGoodbye);

private:
    static void onConnect(mosquitto *, void *self, int code);
    static void onDisconnect(mosquitto *, void *self, int code);
    static void onPublish(mosquitto *, void *self, int messageId);
    static void onMessage(mosquitto *, void *self, const struct mosquitto_message *message);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    // savedErrno: errno right after the call that failed.
    QString failure(int code, int savedErrno = 0) const;
    QString lastError() const;

    const SMqttSettings m_settings;
    const Handlers m_handlers;
    mosquitto *m_client = nullptr;
    QByteArray m_subscription;
    bool m_threadRunning = false;
    // The broker's last answer to a connection: -1 before the first, 0 accepted.
    std::atomic<int> m_connack {-1};
    std::atomic<bool> m_accepted {false}; // a connection was accepted once
    mutable QMutex m_logMutex;
    QString m_lastError; // guarded by m_logMutex: libmosquitto's last error message
};

#endif // CMQTTCLIENT_H
