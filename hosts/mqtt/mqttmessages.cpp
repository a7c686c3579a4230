// SPDX-License-Identifier: MIT
#include "mqttmessages.h"

#include "eventformat.h"

#include <QHash>
#include <QJsonDocument>

#include <algorithm>
#include <vector>

namespace MqttMessages {

namespace {

// The events of one name that go out together.
struct SBatch
{
    QByteArray topic;
    QByteArray payload; // '[', then the events' JSON separated by commas
    int events = 0;
    SMqttTally tally;
};

// A send of raw bytes or text as its excerpt: the first SentExcerptBytes,
// with the count of the whole and "excerpt": true.
void appendSentJson(const SHostEvent &event, QByteArray &payload)
{
    // Cut in a copy: the count inserted below is taken from the untouched event, so a send of 300
    // bytes shows 64 of them and "count": 300.
    SHostEvent cut = event;
    cut.bytes.truncate(SentExcerptBytes);
    // The event's JSON text is parsed back into an object so that the two keys can be put in.
    // insert() replaces a key that is already there, so "count" holds the whole size whatever the
    // cut copy gave.
    QJsonObject object = QJsonDocument::fromJson(EventFormat::json(cut).toUtf8()).object();
    object.insert(QStringLiteral("count"), event.bytes.size());
    object.insert(QStringLiteral("excerpt"), true);
    payload += QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Appends one event and leaves the array open. The limits are not looked at here: appendBatches()
// closes a full batch before it calls this.
void add(SBatch &batch, const SHostEvent &event)
{
    if (batch.events == 0) {
        // Room for a full message: one allocation for it.
        batch.payload.reserve(MaxMessageBytes + 1024);
        // Written before it is known whether a second event will follow; close() takes it away
        // again when none did.
        batch.payload += '[';
    } else {
        batch.payload += ',';
    }
    // A send of exactly SentExcerptBytes still goes out whole and without "excerpt"; one byte more
    // and it is cut.
    const bool longSend = (event.kind == SHostEvent::Kind::RawOut || event.kind == SHostEvent::Kind::TextOut)
                          && event.bytes.size() > SentExcerptBytes;
    if (longSend)
        appendSentJson(event, batch.payload);
    else
        EventFormat::appendJson(event, batch.payload);
    ++batch.events;
    batch.tally += tallyOf(event.kind);
}

// Turns the batch into a message and empties it for further events of the same name. The topic is
// copied, not moved, because appendBatches() goes on finding the batch by it.
void close(SBatch &batch, std::deque<SMqttMessage> &messages)
{
    if (batch.events == 0)
        return;
    // With one event "[{...}" loses its bracket and becomes a plain object; with two,
    // "[{...},{...}" gets the closing one.
    if (batch.events == 1)
        batch.payload.remove(0, 1);
    else
        batch.payload += ']';
    SMqttMessage message;
    message.topic = batch.topic;
    message.payload = std::move(batch.payload);
    message.tally = batch.tally;
    messages.push_back(std::move(message));
    // A moved-from QByteArray has no promised content, and add() appends to what is there, so the
    // payload is set to empty explicitly.
    batch.payload = QByteArray();
    batch.events = 0;
    batch.tally = {};
}

// The part that the online and the ended status have in common; the callers add their own keys to
// the object returned. state must be Latin-1, as the literals passed here are.
QJsonObject hostJson(const SMqttHostState &host, qint64 timeMs, const char *state)
{
    const SHostCounts &counts = host.counts;
    return QJsonObject {
        {QStringLiteral("event"), QStringLiteral("status")}, {QStringLiteral("time"), EventFormat::isoTime(timeMs)},
        {QStringLiteral("state"), QLatin1String(state)},     {QStringLiteral("port"), host.port},
        {QStringLiteral("portOpen"), host.portOpen},         {QStringLiteral("bytesIn"), counts.bytesIn},
        {QStringLiteral("bytesOut"), counts.bytesOut},       {QStringLiteral("framesIn"), counts.framesIn},
        {QStringLiteral("packetsIn"), counts.packetsIn},     {QStringLiteral("framesOut"), counts.framesOut},
        {QStringLiteral("packetsOut"), counts.packetsOut},   {QStringLiteral("rawOut"), counts.rawOut},
    };
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Exactly one field is 1, so the total() of a batch's tally equals its number of events. A kind
// not named here counts as other.
SMqttTally tallyOf(SHostEvent::Kind kind)
{
    SMqttTally tally;
    if (kind == SHostEvent::Kind::FrameIn)
        tally.frames = 1;
    else if (kind == SHostEvent::Kind::PacketIn)
        tally.packets = 1;
    else
        tally.other = 1;
    return tally;
}

// Order is kept within a name, not between names: a batch goes out when it is full, the rest at
// the end. For 2500 small frames and then one packet, the messages hold 1000, 1000 and 500 frames,
// then the packet.
void appendBatches(const SMqttSettings &settings, const QVector<SHostEvent> &events, std::deque<SMqttMessage> &messages)
{
    // One open batch per name, in the order the names first came. Several
    // kinds share a name (every kind of send is "sent").
    std::vector<SBatch> batches;
    // From a kind to its place in batches, so that the topic is built and searched for once per
    // kind in a call, not once per event.
    QHash<int, size_t> batchOfKind;
    for (const SHostEvent &event : events) {
        const int kind = static_cast<int>(event.kind);
        auto found = batchOfKind.constFind(kind);
        if (found == batchOfKind.constEnd()) {
            const QByteArray topic = settings.topic(EventFormat::name(event.kind)).toUtf8();
            const auto same =
                std::find_if(batches.begin(), batches.end(), [&](const SBatch &b) { return b.topic == topic; });
            // An index, not a pointer or iterator, since push_back may move the batches. When no
            // topic matched, it equals the old size, which is where push_back puts the new batch.
            const size_t index = static_cast<size_t>(same - batches.begin());
            if (same == batches.end())
                batches.push_back(SBatch {topic, {}, 0, {}});
            found = batchOfKind.insert(kind, index);
        }
        // Taken after any push_back of this round, so the reference holds until the event is
        // added.
        SBatch &batch = batches[found.value()];
        // Checked before adding, so a full batch is closed only when another event needs the room,
        // and always gets that event afterwards. The payload may therefore pass MaxMessageBytes by
        // the last event added.
        if (batch.events == MaxEventsPerMessage || batch.payload.size() >= MaxMessageBytes)
            close(batch, messages);
        add(batch, event);
    }
    for (SBatch &batch : batches)
        close(batch, messages);
}

// What is still on its way has no key of its own, but follows from the others: with 100 events, 90
// published, 4 dropped and 1 unconfirmed, 5 are left.
QJsonObject countsJson(const SMqttCounts &counts)
{
    return QJsonObject {
        {QStringLiteral("events"), counts.events},
        {QStringLiteral("published"), counts.published},
        {QStringLiteral("dropped"), counts.dropped.total()},
        {QStringLiteral("droppedFrames"), counts.dropped.frames},
        {QStringLiteral("droppedPackets"), counts.dropped.packets},
        {QStringLiteral("droppedOther"), counts.dropped.other},
        {QStringLiteral("unconfirmed"), counts.unconfirmed.total()},
        {QStringLiteral("unconfirmedFrames"), counts.unconfirmed.frames},
        {QStringLiteral("unconfirmedPackets"), counts.unconfirmed.packets},
        {QStringLiteral("unconfirmedOther"), counts.unconfirmed.other},
        {QStringLiteral("reconnects"), counts.reconnects},
    };
}

// "refused" is the sum of the six reasons listed after "sent". Commands still waiting are received
// less sent less refused.
QJsonObject commandsJson(const SRemoteCommandCounts &commands)
{
    return QJsonObject {
        {QStringLiteral("received"), commands.received},       {QStringLiteral("sent"), commands.sent},
        {QStringLiteral("refused"), commands.refused()},       {QStringLiteral("retained"), commands.retained},
        {QStringLiteral("tooLong"), commands.tooLong},         {QStringLiteral("notText"), commands.notText},
        {QStringLiteral("notACommand"), commands.notACommand}, {QStringLiteral("overflow"), commands.overflow},
        {QStringLiteral("notSent"), commands.notSent},
    };
}

// Without commands the "commands" key is left out altogether, which tells a host that takes none
// from one that has received none yet.
QByteArray onlineStatus(const SMqttHostState &host, const SMqttCounts &counts,
                        const std::optional<SRemoteCommandCounts> &commands, qint64 timeMs)
{
    QJsonObject status = hostJson(host, timeMs, "online");
    status.insert(QStringLiteral("mqtt"), countsJson(counts));
    if (commands)
        status.insert(QStringLiteral("commands"), commandsJson(*commands));
    return compact(status);
}

// The state is "offline" here as in will(); the reason tells a run that ended from a connection
// that was lost.
QByteArray endedStatus(const SMqttHostState &host, const SMqttCounts &counts,
                       const std::optional<SRemoteCommandCounts> &commands, qint64 timeMs)
{
    QJsonObject status = hostJson(host, timeMs, "offline");
    status.insert(QStringLiteral("reason"), QStringLiteral("the run ended"));
    status.insert(QStringLiteral("mqtt"), countsJson(counts));
    if (commands)
        status.insert(QStringLiteral("commands"), commandsJson(*commands));
    return compact(status);
}

// Uses the same "event", "state" and "port" keys as hostJson(), so that a subscriber can read it
// as any other status.
QByteArray will(const QString &port)
{
    // Set when the connection is made, so it carries no time and no counts.
    return compact(QJsonObject {
        {QStringLiteral("event"), QStringLiteral("status")},
        {QStringLiteral("state"), QStringLiteral("offline")},
        {QStringLiteral("reason"), QStringLiteral("the host's connection was lost")},
        {QStringLiteral("port"), port},
    });
}

} // namespace MqttMessages
