// SPDX-License-Identifier: MIT
#ifndef TESTS_MQTTSUBSCRIBER_H
#define TESTS_MQTTSUBSCRIBER_H

// What a dashboard or a script does on the far side of the broker: a
// libmosquitto client that subscribes at QoS 1 and keeps every message it
// receives, with the JSON of the events in them. It can publish too (the
// commands).
#include "waituntil.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVector>

#include <mosquitto.h>

#include <atomic>
#include <mutex>

class MqttSubscriber
{
public:
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };

    // persistentId: a session the broker keeps while this client is away
    // (and, when it persists, over its restart); empty: a clean one.
    MqttSubscriber(quint16 port, const QByteArray &pattern, const QByteArray &persistentId = QByteArray())
        : m_port(port)
        , m_pattern(pattern)
    {
        static std::once_flag once;
        std::call_once(once, [] { mosquitto_lib_init(); });
        m_client =
            mosquitto_new(persistentId.isEmpty() ? nullptr : persistentId.constData(), persistentId.isEmpty(), this);
        mosquitto_connect_callback_set(m_client, [](mosquitto *client, void *self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(client, nullptr, static_cast<MqttSubscriber *>(self)->m_pattern.constData(), 1);
        });
        mosquitto_subscribe_callback_set(m_client, [](mosquitto *, void *self, int, int, const int *) {
            static_cast<MqttSubscriber *>(self)->m_subscribed = true;
        });
        mosquitto_message_callback_set(m_client, [](mosquitto *, void *self, const mosquitto_message *message) {
            auto *subscriber = static_cast<MqttSubscriber *>(self);
            QMutexLocker lock(&subscriber->m_mutex);
            subscriber->m_messages.append({QByteArray(message->topic),
                                           QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                                           message->retain});
        });
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
    }

    ~MqttSubscriber()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }

    // Connects and waits until the subscription holds; from then on it
    // connects again by itself.
    bool connect(int timeoutMs = 10000)
    {
        if (mosquitto_connect(m_client, "127.0.0.1", m_port, 30) != MOSQ_ERR_SUCCESS
            || mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS)
            return false;
        return waitUntil([this] { return m_subscribed.load(); }, timeoutMs, 5);
    }

    // Handed to the client: at QoS 1 (the default) until the broker has it.
    bool publish(const QByteArray &topic, const QByteArray &payload, bool retain = false, int qos = 1)
    {
        return mosquitto_publish(m_client, nullptr, topic.constData(), payload.size(), payload.constData(), qos, retain)
               == MOSQ_ERR_SUCCESS;
    }

    QVector<Message> messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

    // The events that came on topics ending in /leaf, in the order they
    // came, a message's array taken apart.
    QVector<QJsonObject> events(const QString &leaf) const
    {
        QVector<QJsonObject> events;
        for (const Message &message : messages()) {
            if (!message.topic.endsWith('/' + leaf.toUtf8()))
                continue;
            const QJsonDocument document = QJsonDocument::fromJson(message.payload);
            if (document.isArray()) {
                for (const QJsonValue &event : document.array())
                    events.append(event.toObject());
            } else {
                events.append(document.object());
            }
        }
        return events;
    }

    // The last status message, and its state ("online", "offline").
    QJsonObject lastStatus() const
    {
        const QVector<QJsonObject> statuses = events(QStringLiteral("status"));
        return statuses.isEmpty() ? QJsonObject() : statuses.last();
    }
    QString lastState() const { return lastStatus().value(QStringLiteral("state")).toString(); }

private:
    const quint16 m_port;
    const QByteArray m_pattern;
    mosquitto *m_client = nullptr;
    std::atomic<bool> m_subscribed {false};
    mutable QMutex m_mutex;
    QVector<Message> m_messages; // guarded by m_mutex
};

#endif // TESTS_MQTTSUBSCRIBER_H
