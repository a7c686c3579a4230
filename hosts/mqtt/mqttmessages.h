// SPDX-License-Identifier: MIT
#ifndef MQTTMESSAGES_H
#define MQTTMESSAGES_H

#include "hostevent.h"
#include "mqttcounts.h"
#include "mqttsettings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QVector>

#include <deque>
#include <optional>

// One message for the broker, and the events it carries.
struct SMqttMessage
{
    QByteArray topic;
    QByteArray payload;
    bool retain = false;
    SMqttTally tally;
};

// What the host is doing, for its status message.
struct SMqttHostState
{
    QString port;
    bool portOpen = false;
    SHostCounts counts;
};

// What goes to the broker, in the JSON of the --json view: each event on
// PREFIX/DEVICE/<its name>, and the retained status on PREFIX/DEVICE/status.
// Plain functions, for any thread.
namespace MqttMessages {

// Up to this many events go in one message, and no more once it holds this
// many bytes.
constexpr int MaxEventsPerMessage = 1000;
constexpr int MaxMessageBytes = 256 * 1024;

SMqttTally tallyOf(SHostEvent::Kind kind);

// Appends the messages for events, oldest first: the events of each name
// in the order they came, one event alone as its JSON object, several as a
// JSON array of them. So at a few frames a second each frame is a message of
// its own, and at high rates a message holds all that came in an interval.
void appendBatches(const SMqttSettings &settings, const QVector<SHostEvent> &events,
                   std::deque<SMqttMessage> &messages);

// On .../sent, raw bytes and text are shown up to this many bytes, with the
// whole count: a command's echo is no larger than its answer needs.
constexpr int SentExcerptBytes = 64;

// The publisher's counts as the status and the summary give them, and what
// became of the commands from afar.
QJsonObject countsJson(const SMqttCounts &counts);
QJsonObject commandsJson(const SRemoteCommandCounts &commands);

// The status: online with the state and counts of now, or offline at the
// end of a run; with the commands' counts when they are taken. The will:
// what the broker publishes when it loses the host without a goodbye.
QByteArray onlineStatus(const SMqttHostState &host, const SMqttCounts &counts,
                        const std::optional<SRemoteCommandCounts> &commands, qint64 timeMs);
QByteArray endedStatus(const SMqttHostState &host, const SMqttCounts &counts,
                       const std::optional<SRemoteCommandCounts> &commands, qint64 timeMs);
QByteArray will(const QString &port);

} // namespace MqttMessages

#endif // MQTTMESSAGES_H
