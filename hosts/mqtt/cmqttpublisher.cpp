// SPDX-License-Identifier: MIT
#include "cmqttpublisher.h"

#include "cmqttclient.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstring>

// Carries events from the host's thread to the broker in stages: publish() fills the outbox,
// pass() on the publisher's thread makes messages of it in m_ready, handOver() gives those to the
// client and notes them in m_inFlight, and settle() removes them once their fate is known. The
// connection handlers leave their reports under m_mutex for pass() to collect. That mutex is not
// recursive, so it is released before calls that lock it again. start() comes first; flush() joins
// the thread, after which the main thread may use that thread's own fields, and end() closes the
// connection.
CMqttPublisher::CMqttPublisher(const SMqttSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_statusTopic(settings.topic(QStringLiteral("status")).toUtf8())
    , m_summaryTopic(settings.topic(QStringLiteral("summary")).toUtf8())
    , m_commandTopic(settings.topic(QStringLiteral("send")).toUtf8())
    , m_commands(settings.topic(QStringLiteral("send")))
    , m_outbox(settings.queueBytes)
{
    Q_ASSERT(!settings.device.isEmpty());
}

// Unless the host has called end() already, this call joins m_thread; destroying a std::thread
// that is still joinable would terminate the program. The state is copied first because end()
// takes m_mutex itself.
CMqttPublisher::~CMqttPublisher()
{
    QMutexLocker lock(&m_mutex);
    const SMqttHostState host = m_host;
    lock.unlock();
    end(QByteArray(), host);
}

// The host's state is stored before connecting, since the first status is made from it. Either
// failure sets m_ended, so that a later end() returns at once.
bool CMqttPublisher::start(const SMqttHostState &host, QString *error)
{
    setHostState(host);
    QByteArray password;
    if (!MqttSettings::readPassword(m_settings, &password, error)) {
        m_ended = true;
        return false;
    }
    CMqttClient::Handlers handlers;
    handlers.connected = [this] { onConnected(); };
    handlers.lost = [this](const QString &reason) { onLost(reason); };
    handlers.published = [this](int messageId) { onPublished(messageId); };
    handlers.answered = [this](int askId) { onAnswered(askId); };
    handlers.message = [this](const char *topic, const char *payload, qint64 size, bool retained) {
        onMessage(topic, payload, size, retained);
    };
    m_client = std::make_unique<CMqttClient>(m_settings, std::move(handlers));
    m_client->setWill(m_statusTopic, MqttMessages::will(host.port));
    if (m_settings.commands)
        m_client->subscribeOnConnect(m_commandTopic);
    const bool connected = m_client->connectToBroker(password, ConnectTimeoutMs, error);
    // libmosquitto keeps its own copy.
    password.fill('\0');
    if (!connected) {
        m_client.reset();
        m_ended = true;
        return false;
    }
    m_thread = std::thread([this] {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const Pass done = pass(clock.elapsed());
            if (done == Pass::Stopped)
                return;
            // While messages are on their way, room in the window is looked
            // for again soon; an idle publisher wakes as the library's workers do.
            std::this_thread::sleep_for(std::chrono::milliseconds(done == Pass::Busy ? 1 : PollMs));
        }
    });
    return true;
}

void CMqttPublisher::publish(const SHostEvent &event)
{
    QMutexLocker lock(&m_mutex);
    m_outbox.push(event);
    if (m_stopping)
        m_outbox.dropAll();
}

void CMqttPublisher::setHostState(const SMqttHostState &host)
{
    QMutexLocker lock(&m_mutex);
    // A port that opens or closes is news for a dashboard now.
    if (host.portOpen != m_host.portOpen)
        m_statusNow = true;
    m_host = host;
}

SMqttCounts CMqttPublisher::counts() const
{
    QMutexLocker lock(&m_mutex);
    SMqttCounts counts;
    counts.events = m_outbox.events();
    counts.published = m_published;
    counts.dropped = m_outbox.dropped();
    counts.dropped += m_dropped;
    counts.unconfirmed = m_unconfirmed;
    counts.reconnects = m_reconnects;
    return counts;
}

bool CMqttPublisher::isConnected() const
{
    QMutexLocker lock(&m_mutex);
    return m_connected;
}

// Everything shared is copied or swapped out in one locked stretch; the lock is then released
// before messages are made and the client is called, so that publish() on the host's thread does
// not wait for that work. Taking confirmations and losses together lets settle() credit what was
// reported before it gives up the rest.
CMqttPublisher::Pass CMqttPublisher::pass(qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    if (m_stopping)
        return Pass::Stopped;
    QVector<int> confirmed;
    confirmed.swap(m_confirmed);
    QVector<int> answers;
    answers.swap(m_answers);
    // Compared as a count, not read from m_connected: a connection lost and made again between two
    // passes still has to be settled as a loss.
    const bool lost = m_losses != m_seenLosses;
    m_seenLosses = m_losses;
    const bool connected = m_connected;
    // Only what is made waits to be handed over: while the broker is away
    // or slow, the outbox fills, and drops what does not fit.
    const bool takeDue = connected && m_ready.empty() && !m_outbox.isEmpty() && (m_flushing || nowMs >= m_nextTakeMs);
    if (takeDue) {
        m_outbox.takeInto(m_taken, TakeBytes);
        // What is left goes as soon as this is on its way.
        if (m_outbox.isEmpty())
            m_nextTakeMs = nowMs + BatchIntervalMs;
    }
    const bool statusDue = connected && (m_statusNow || nowMs >= m_nextStatusMs);
    SMqttHostState host;
    if (statusDue) {
        m_statusNow = false;
        m_nextStatusMs = nowMs + StatusIntervalMs;
        host = m_host;
    }
    lock.unlock();

    settle(confirmed, answers, lost);
    if (takeDue)
        MqttMessages::appendBatches(m_settings, m_taken, m_ready);
    while (connected && !m_ready.empty() && m_inFlight.size() < static_cast<size_t>(MaxMessagesInFlight)) {
        handOver(m_ready.front());
        m_ready.pop_front();
    }
    // A status bypasses m_ready and m_inFlight, so a full window does not hold it back and
    // settle() skips its id. It still calls for a question, so that a broker that hangs while no
    // events come is noticed too.
    if (statusDue) {
        int ignored = 0;
        if (m_client->publish(m_statusTopic,
                              MqttMessages::onlineStatus(host, counts(), commandCounts(),
                                                         QDateTime::currentMSecsSinceEpoch()),
                              true, &ignored))
            m_unasked = true;
    }
    if (connected)
        askIfDue();
    return connected && (!m_ready.empty() || !m_inFlight.empty()) ? Pass::Busy : Pass::Idle;
}

void CMqttPublisher::settle(const QVector<int> &confirmed, const QVector<int> &answers, bool lost)
{
    qint64 published = 0;
    for (const int messageId : confirmed) {
        const auto message = m_inFlight.find(messageId);
        // Not ours: a status, or a message already given up.
        if (message == m_inFlight.end())
            continue;
        if (m_settings.qos == 0) {
            message->second.written = true;
            continue;
        }
        published += message->second.tally.total();
        m_inFlight.erase(message);
    }
    for (const int askId : answers) {
        // Answered in order: one asked before it is answered with it.
        qint64 covers = -1;
        // Example: with question 7 (covers 3) and question 8 (covers 5) waiting, an answer to 8
        // takes both off, and the messages of order 0 to 4 count as published.
        while (!m_questions.empty() && covers < 0) {
            if (m_questions.front().askId == askId)
                covers = m_questions.front().covers;
            m_questions.pop_front();
        }
        if (covers < 0 || m_settings.qos != 0)
            continue;
        for (auto message = m_inFlight.begin(); message != m_inFlight.end();) {
            if (message->second.order < covers) {
                published += message->second.tally.total();
                message = m_inFlight.erase(message);
            } else {
                ++message;
            }
        }
    }
    // A question of a lost connection is answered by no one. At QoS 1 the
    // client sends what is in flight again once connected.
    SMqttTally dropped;
    SMqttTally unconfirmed;
    if (lost) {
        m_questions.clear();
        m_unasked = !m_inFlight.empty();
        if (m_settings.qos == 0)
            giveUpInFlight(&dropped, &unconfirmed);
    }
    if (published == 0 && dropped.total() == 0 && unconfirmed.total() == 0)
        return;
    QMutexLocker lock(&m_mutex);
    m_published += published;
    m_dropped += dropped;
    m_unconfirmed += unconfirmed;
}

void CMqttPublisher::giveUpInFlight(SMqttTally *dropped, SMqttTally *unconfirmed)
{
    // At QoS 1 nothing tells what was written.
    for (const auto &message : m_inFlight)
        *(m_settings.qos == 0 && !message.second.written ? dropped : unconfirmed) += message.second.tally;
    m_inFlight.clear();
}

void CMqttPublisher::askIfDue()
{
    if (!m_unasked || m_questions.size() >= static_cast<size_t>(MaxQuestionsOnTheirWay))
        return;
    int askId = 0;
    if (!m_client->askForAnswer(&askId))
        return; // asked again once connected
    m_unasked = false;
    // m_handedOver is the order the next message will get: after messages 0 to 4 it is 5, and the
    // question covers the orders below 5.
    m_questions.push_back({askId, m_handedOver});
}

void CMqttPublisher::handOver(SMqttMessage &message)
{
    int messageId = 0;
    if (m_client->publish(message.topic, message.payload, message.retain, &messageId)) {
        // The network thread may report this id before it is entered here. The report is not lost:
        // it waits in m_confirmed until a later settle(), which runs after this entry is made.
        m_inFlight[messageId] = SInFlight {message.tally, m_handedOver++, false};
        m_unasked = true;
        return;
    }
    // The connection went between the look at it and the hand-over.
    addDropped(message.tally);
}

void CMqttPublisher::addDropped(const SMqttTally &tally)
{
    QMutexLocker lock(&m_mutex);
    m_dropped += tally;
}

// A second call, or one without a successful start(), finds no thread to join and returns. A
// stallMs of 0 skips the waiting loop and just stops the thread, which is how end() uses it.
void CMqttPublisher::flush(int stallMs)
{
    if (!m_thread.joinable())
        return;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    QMutexLocker lock(&m_mutex);
    m_flushing = true;
    // Events the outbox accepted whose fate is still open, be they in the outbox, in m_ready or in
    // flight: of 100 pushed, with 10 refused by the outbox, 70 published, 5 lost later and none
    // unconfirmed, 15 are left.
    const auto onTheirWay = [this] {
        return m_outbox.events() - m_outbox.dropped().total() - m_published - m_dropped.total() - m_unconfirmed.total();
    };
    qint64 left = onTheirWay();
    while (m_connected && left > 0 && sinceProgress.elapsed() < stallMs) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
        lock.relock();
        const qint64 now = onTheirWay();
        if (now != left)
            sinceProgress.restart();
        left = now;
    }
    // The lock must go before the join: pass() needs m_mutex to see m_stopping, and joining with
    // it held would wait forever.
    m_stopping = true;
    lock.unlock();
    m_thread.join();
    dropLeftovers();
}

// Runs on the main thread after the join, but the network thread still reports, hence the lock
// around the swaps. Late confirmations are settled before the rest is given up; what is in m_ready
// counts as dropped because it was never handed to the client.
void CMqttPublisher::dropLeftovers()
{
    QVector<int> confirmed;
    QVector<int> answers;
    {
        QMutexLocker lock(&m_mutex);
        confirmed.swap(m_confirmed);
        answers.swap(m_answers);
    }
    settle(confirmed, answers, false);
    SMqttTally dropped;
    for (const SMqttMessage &message : m_ready)
        dropped += message.tally;
    m_ready.clear();
    SMqttTally unconfirmed;
    giveUpInFlight(&dropped, &unconfirmed);
    QMutexLocker lock(&m_mutex);
    m_outbox.dropAll();
    m_dropped += dropped;
    m_unconfirmed += unconfirmed;
}

// m_ended is set first, so that a later call, such as the destructor's, returns. flush(0) stops
// the thread if the host has not called flush(); the final status reads counts() after that, when
// they no longer change.
void CMqttPublisher::end(const QByteArray &summary, const SMqttHostState &host)
{
    if (m_ended)
        return;
    m_ended = true;
    if (!m_client)
        return;
    flush(0);
    // A broker that is connected but takes nothing (stopped, or a network
    // that went quiet) gets one wait, not one per message.
    bool answering = true;
    if (isConnected()) {
        if (!summary.isEmpty())
            answering = publishAndWait(m_summaryTopic, summary, false, EndWaitMs);
        // If the summary was not confirmed, the status is not tried, and Stop::Now below leaves
        // without waiting for the goodbye.
        if (answering) {
            answering = publishAndWait(m_statusTopic,
                                       MqttMessages::endedStatus(host, counts(), commandCounts(),
                                                                 QDateTime::currentMSecsSinceEpoch()),
                                       true, EndWaitMs);
        }
    }
    m_client->disconnect(answering ? CMqttClient::Stop::AfterGoodbye : CMqttClient::Stop::Now);
}

// Needs the publisher's thread to have ended: until then pass() could swap the id out of
// m_confirmed before it is seen here. At QoS 0 true means written to the network, not handled by
// the broker.
bool CMqttPublisher::publishAndWait(const QByteArray &topic, const QByteArray &payload, bool retain, int timeoutMs)
{
    int messageId = 0;
    if (!m_client->publish(topic, payload, retain, &messageId))
        return false;
    QElapsedTimer clock;
    clock.start();
    QMutexLocker lock(&m_mutex);
    while (m_connected && !m_confirmed.contains(messageId) && clock.elapsed() < timeoutMs) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.relock();
    }
    return m_confirmed.contains(messageId);
}

// The first call comes from within connectToBroker() and is not counted as a reconnect. The signal
// goes out after unlocking, as a directly connected slot may call counts(), which locks m_mutex.
void CMqttPublisher::onConnected()
{
    QMutexLocker lock(&m_mutex);
    const bool again = m_everConnected;
    m_connected = true;
    m_everConnected = true;
    m_statusNow = true;
    if (again)
        ++m_reconnects;
    lock.unlock();
    if (again)
        emit connectionMadeAgain();
}

void CMqttPublisher::onLost(const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    m_connected = false;
    ++m_losses;
    lock.unlock();
    emit connectionLost(reason);
}

void CMqttPublisher::onPublished(int messageId)
{
    QMutexLocker lock(&m_mutex);
    m_confirmed.append(messageId);
}

void CMqttPublisher::onAnswered(int askId)
{
    QMutexLocker lock(&m_mutex);
    m_answers.append(askId);
}

// Works without m_mutex: the settings and the topic are const, and m_commands locks for itself.
void CMqttPublisher::onMessage(const char *topic, const char *payload, qint64 size, bool retained)
{
    if (!m_settings.commands || std::strcmp(topic, m_commandTopic.constData()) != 0)
        return;
    if (m_commands.offer(payload, size, retained))
        emit commandsWaiting();
}

std::optional<SRemoteCommandCounts> CMqttPublisher::commandCounts() const
{
    if (!m_settings.commands)
        return std::nullopt;
    return m_commands.counts();
}
