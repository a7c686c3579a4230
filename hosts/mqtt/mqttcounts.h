// SPDX-License-Identifier: MIT
#ifndef MQTTCOUNTS_H
#define MQTTCOUNTS_H

#include <QtGlobal>

// Events by what they are, for what went to the broker and what did not.
struct SMqttTally
{
    qint64 frames = 0;
    qint64 packets = 0;
    qint64 other = 0; // the run's and the port's events, sends, raw bytes

    qint64 total() const { return frames + packets + other; }
    SMqttTally &operator+=(const SMqttTally &more)
    {
        frames += more.frames;
        packets += more.packets;
        other += more.other;
        return *this;
    }
};

// What a host's publisher did with the events it was given. Every event is,
// in the end, published, dropped or unconfirmed:
// events == published + dropped.total() + unconfirmed.total() once nothing
// is on its way.
struct SMqttCounts
{
    qint64 events = 0; // given to the publisher
    // The broker has them: with QoS 1 it acknowledged them, with QoS 0 it
    // answered what was sent after them on the same connection.
    qint64 published = 0;
    // Never reached the broker: the queue was full while the broker was away
    // or the publisher behind, not written to the network before a
    // connection was lost (QoS 0), or still waiting at the end.
    SMqttTally dropped;
    // Handed to a connection that was lost, or still on their way at the
    // end, without a sign that the broker had them: it may have, or not.
    SMqttTally unconfirmed;
    int reconnects = 0; // connections made again after one was lost

    qint64 onTheirWay() const { return events - published - dropped.total() - unconfirmed.total(); }
};

// What became of the messages on the command topic (PREFIX/DEVICE/send).
// Each is, in the end, sent or refused for one reason:
// received == sent + refused() + waiting().
struct SRemoteCommandCounts
{
    qint64 received = 0; // messages that came on the topic
    qint64 sent = 0; // handed to the device
    qint64 tooLong = 0; // longer than the longest command line: never read
    qint64 retained = 0; // stored by the broker, replayed on connecting
    qint64 notText = 0; // a NUL, a line end inside, or not UTF-8
    qint64 notACommand = 0; // none of the forms, or a file
    qint64 overflow = 0; // came while the queue towards the device was full
    qint64 notSent = 0; // the port was closed, or the run ended first

    qint64 refused() const { return tooLong + retained + notText + notACommand + overflow + notSent; }
    qint64 waiting() const { return received - sent - refused(); }
};

#endif // MQTTCOUNTS_H
