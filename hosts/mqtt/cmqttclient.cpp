// SPDX-License-Identifier: MIT
#include "cmqttclient.h"

#include "eventformat.h"
#include "mqttsocket.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// A broker is pinged once it has said nothing for this long, and lost when
// it leaves the ping unanswered as long again; the broker drops a client
// that has said nothing for one and a half times this. As long as a
// question may wait for its answer, so that a broker that stops answering
// is noticed either way.
constexpr int KeepAliveSeconds = CMqttClient::AnswerTimeoutMs / 1000;
constexpr int ReconnectFirstSeconds = 1;
constexpr int ReconnectMostSeconds = 10;

// libmosquitto's texts ("The connection was lost.") as part of a line.
QString inLine(const char *text)
{
    QString line = QString::fromUtf8(text);
    if (line.endsWith(QLatin1Char('.')))
        line.chop(1);
    if (!line.isEmpty())
        line[0] = line[0].toLower();
    return line;
}

// Why an MQTT 3.1.1 broker refused a connection.
QString refusal(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("it does not speak MQTT 3.1.1");
    case 2:
        return QStringLiteral("it does not take the client id");
    case 3:
        return QStringLiteral("its MQTT service is unavailable");
    case 4:
        return QStringLiteral("bad user name or password");
    case 5:
        return QStringLiteral("not authorised");
    default:
        return inLine(mosquitto_connack_string(code));
    }
}

// With TLS, libmosquitto starts the handshake on a connection that was
// refused at once and reports success; the refusal is left in errno.
bool connectionFailed(int savedErrno)
{
    return savedErrno == ECONNREFUSED || savedErrno == ENETUNREACH || savedErrno == EHOSTUNREACH
           || savedErrno == ECONNRESET || savedErrno == ETIMEDOUT;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void initialiseLibrary()
{
    // Not thread-safe in itself; once per process.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

bool CMqttClient::isAvailable()
{
    return true;
}

CMqttClient::CMqttClient(const SMqttSettings &settings, Handlers handlers)
    : m_settings(settings)
    , m_handlers(std::move(handlers))
{
    initialiseLibrary();
    // One client per device and prefix: a host that comes back replaces the
    // connection its predecessor left behind, whose will goes out first.
    const QByteArray id = QStringLiteral("kestrix:%1/%2").arg(settings.prefix, settings.device).toUtf8();
    m_questionTopic = settings.topic(QStringLiteral("question")).toUtf8();
    m_client = mosquitto_new(id.constData(), true, this);
    if (!m_client)
        return;
    mosquitto_connect_callback_set(m_client, onConnect);
    mosquitto_disconnect_callback_set(m_client, onDisconnect);
    mosquitto_publish_callback_set(m_client, onPublish);
    mosquitto_unsubscribe_callback_set(m_client, onUnsubscribe);
    mosquitto_message_callback_set(m_client, onMessage);
    mosquitto_log_callback_set(m_client, onLog);
    // publish() comes from other threads than the network thread: the
    // library then only queues and wakes the loop.
    mosquitto_threaded_set(m_client, true);
}

CMqttClient::~CMqttClient()
{
    if (!m_client)
        return;
    disconnect();
    mosquitto_destroy(m_client);
}

void CMqttClient::setWill(const QByteArray &topic, const QByteArray &payload)
{
    if (m_client)
        mosquitto_will_set(m_client, topic.constData(), payload.size(), payload.constData(), m_settings.qos, true);
}

void CMqttClient::subscribeOnConnect(const QByteArray &topic)
{
    m_subscription = topic;
}

bool CMqttClient::connectToBroker(const QByteArray &password, int timeoutMs, QString *error)
{
    const QString broker = QStringLiteral("the broker %1").arg(m_settings.url());
    if (!m_client) {
        *error = QStringLiteral("cannot make a client for %1: out of memory").arg(broker);
        return false;
    }
    if (m_settings.tls) {
        if (!m_settings.caFile.isEmpty() && !QFileInfo(m_settings.caFile).isReadable()) {
            *error = QStringLiteral("cannot read the CA certificate %1").arg(EventFormat::quoted(m_settings.caFile));
            return false;
        }
        const int tls = m_settings.caFile.isEmpty()
                            ? mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                            : mosquitto_tls_set(m_client, QFile::encodeName(m_settings.caFile).constData(), nullptr,
                                                nullptr, nullptr, nullptr);
        if (tls != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("cannot set up TLS for %1: %2").arg(broker, failure(tls));
            return false;
        }
    }
    if (!m_settings.user.isEmpty()) {
        mosquitto_username_pw_set(m_client, m_settings.user.toUtf8().constData(),
                                  password.isNull() ? nullptr : password.constData());
    }

    m_connack = -1;
    QElapsedTimer clock;
    clock.start();
    errno = 0;
    int rc = mosquitto_connect_async(m_client, m_settings.host.toUtf8().constData(), m_settings.port, KeepAliveSeconds);
    int savedErrno = errno;
    if (rc == MOSQ_ERR_SUCCESS && m_settings.tls && connectionFailed(savedErrno))
        rc = MOSQ_ERR_ERRNO;
    while (rc == MOSQ_ERR_SUCCESS && m_connack < 0 && clock.elapsed() < timeoutMs) {
        errno = 0;
        rc = mosquitto_loop(m_client, LoopStepMs, 1);
        savedErrno = errno;
    }
    if (rc == MOSQ_ERR_CONN_REFUSED || m_connack > 0) {
        *error = QStringLiteral("%1 refused the connection: %2").arg(broker, refusal(m_connack));
        if (!m_settings.user.isEmpty())
            *error += QStringLiteral(" (user %1)").arg(EventFormat::quoted(m_settings.user));
        return false;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("cannot connect to %1: %2").arg(broker, failure(rc, savedErrno));
        return false;
    }
    if (m_connack < 0) {
        *error = QStringLiteral("no answer from %1 within %2 s").arg(broker).arg(timeoutMs / 1000);
        return false;
    }
    m_network = std::thread([this] { runNetwork(); });
    return true;
}

bool CMqttClient::publish(const QByteArray &topic, const QByteArray &payload, bool retain, int *messageId)
{
    return mosquitto_publish(m_client, messageId, topic.constData(), payload.size(), payload.constData(),
                             m_settings.qos, retain)
           == MOSQ_ERR_SUCCESS;
}

bool CMqttClient::askForAnswer(int *askId)
{
    if (!m_online)
        return false;
    // Held across the ask, so that its answer, on the network thread, finds
    // it among those on their way. An unsubscription: Mosquitto handles a
    // client's packets in order and answers every one, and the library
    // leaves PINGREQ to itself.
    QMutexLocker lock(&m_questionMutex);
    if (mosquitto_unsubscribe(m_client, askId, m_questionTopic.constData()) != MOSQ_ERR_SUCCESS)
        return false;
    m_questions.emplace_back(*askId, steadyMs());
    return true;
}

void CMqttClient::disconnect(Stop stop)
{
    if (!m_network.joinable())
        return;
    m_goodbye = true;
    mosquitto_disconnect(m_client);
    if (stop == Stop::AfterGoodbye) {
        // Out at once while the broker takes what is sent; a broker that is
        // away or takes nothing more gets no goodbye.
        QElapsedTimer clock;
        clock.start();
        while (m_online && clock.elapsed() < GoodbyeWaitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_stop = true;
    m_network.join();
}

void CMqttClient::runNetwork()
{
    int attempts = 0; // to connect again, since the connection was lost
    while (!m_stop) {
        const int rc = mosquitto_loop(m_client, LoopStepMs, 1);
        if (rc == MOSQ_ERR_SUCCESS) {
            if (m_online)
                attempts = 0;
            cutIfUnanswered();
            continue;
        }
        if (m_goodbye)
            return;
        // Lost, or not made again: once more after a pause that grows, as
        // the handler has been told.
        const int seconds = std::min(ReconnectFirstSeconds * (attempts + 1) * (attempts + 1), ReconnectMostSeconds);
        ++attempts;
        if (!pauseUnlessStopped(seconds * 1000))
            return;
        // Its failure shows in the next pass.
        mosquitto_reconnect_async(m_client);
    }
}

bool CMqttClient::pauseUnlessStopped(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_stop && !m_goodbye && clock.elapsed() < ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(LoopStepMs, ms - clock.elapsed())));
    return !m_stop && !m_goodbye;
}

void CMqttClient::cutIfUnanswered()
{
    {
        QMutexLocker lock(&m_questionMutex);
        if (!m_online || m_questions.empty() || steadyMs() - m_questions.front().second < AnswerTimeoutMs
            || m_unanswered)
            return;
    }
    m_unanswered = true;
    MqttSocket::cut(mosquitto_socket(m_client));
}

void CMqttClient::forgetQuestions()
{
    // A lost connection's questions are answered by no one.
    QMutexLocker lock(&m_questionMutex);
    m_questions.clear();
}

QString CMqttClient::failure(int code, int savedErrno) const
{
    switch (code) {
    case MOSQ_ERR_ERRNO:
        return savedErrno != 0 ? QString::fromLocal8Bit(std::strerror(savedErrno))
                               : QStringLiteral("the connection failed");
    case MOSQ_ERR_EAI:
        return QStringLiteral("there is no host %1").arg(EventFormat::quoted(m_settings.host));
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE: {
        const QString why = lastError();
        return why.isEmpty() ? QStringLiteral("TLS failed") : QStringLiteral("TLS: %1").arg(why);
    }
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("the broker closed the connection%1")
            .arg(m_settings.tls ? QString() : QStringLiteral(" (does it want TLS, mqtts://?)"));
    default:
        return inLine(mosquitto_strerror(code));
    }
}

QString CMqttClient::lastError() const
{
    QMutexLocker lock(&m_logMutex);
    return m_lastError;
}

void CMqttClient::onConnect(mosquitto *, void *self, int code)
{
    auto *client = static_cast<CMqttClient *>(self);
    client->m_connack = code;
    client->forgetQuestions();
    client->m_unanswered = false;
    if (code != 0) {
        // A refusal of the first connection is connectToBroker()'s reason.
        if (client->m_accepted && client->m_handlers.lost)
            client->m_handlers.lost(QStringLiteral("the broker refused the connection: %1").arg(refusal(code)));
        return;
    }
    client->m_accepted = true;
    client->m_online = true;
    if (!client->m_subscription.isEmpty())
        mosquitto_subscribe(client->m_client, nullptr, client->m_subscription.constData(), client->m_settings.qos);
    if (client->m_handlers.connected)
        client->m_handlers.connected();
}

void CMqttClient::onDisconnect(mosquitto *, void *self, int code)
{
    auto *client = static_cast<CMqttClient *>(self);
    const bool wasOnline = client->m_online.exchange(false);
    client->forgetQuestions();
    const bool unanswered = client->m_unanswered.exchange(false) || code == MOSQ_ERR_KEEPALIVE;
    // 0: the goodbye of disconnect(). Before the first connection was
    // accepted, connectToBroker() gives the reason; a refusal was reported
    // as one already.
    if (code == 0 || !wasOnline || !client->m_handlers.lost)
        return;
    client->m_handlers.lost(
        unanswered ? QStringLiteral("the broker stopped answering (nothing for %1 s)").arg(AnswerTimeoutMs / 1000)
                   : QStringLiteral("the broker went away: %1").arg(inLine(mosquitto_strerror(code))));
}

void CMqttClient::onPublish(mosquitto *, void *self, int messageId)
{
    auto *client = static_cast<CMqttClient *>(self);
    if (client->m_handlers.published)
        client->m_handlers.published(messageId);
}

void CMqttClient::onUnsubscribe(mosquitto *, void *self, int askId)
{
    auto *client = static_cast<CMqttClient *>(self);
    {
        // Answered in order: any asked before it is answered with it.
        QMutexLocker lock(&client->m_questionMutex);
        while (!client->m_questions.empty()) {
            const bool answered = client->m_questions.front().first == askId;
            client->m_questions.pop_front();
            if (answered)
                break;
        }
    }
    if (client->m_handlers.answered)
        client->m_handlers.answered(askId);
}

void CMqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<CMqttClient *>(self);
    // The handler looks at the size before it copies anything: a stranger
    // may publish as much as the broker takes.
    if (client->m_handlers.message)
        client->m_handlers.message(message->topic, static_cast<const char *>(message->payload), message->payloadlen,
                                   message->retain);
}

void CMqttClient::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (level != MOSQ_LOG_ERR)
        return;
    // OpenSSL's "OpenSSL Error[0]: error:0A000086:SSL routines::certificate
    // verify failed": the words at its end say it.
    QString message = QString::fromUtf8(text);
    const int words = message.lastIndexOf(QLatin1String("::"));
    if (words >= 0)
        message = message.mid(words + 2);
    auto *client = static_cast<CMqttClient *>(self);
    QMutexLocker lock(&client->m_logMutex);
    client->m_lastError = message;
}
