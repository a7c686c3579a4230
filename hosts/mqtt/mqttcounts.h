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
// in the end, published or dropped: events == published + dropped.total()
// once nothing is on its way.
struct SMqttCounts
{
    qint64 events = 0; // given to the publisher
    // With QoS 0 handed to the network, with QoS 1 acknowledged by the broker.
    qint64 published = 0;
    // Not published: the queue was full while the broker was away or the
    // publisher behind, lost with a connection (QoS 0), or still waiting at
    // the end.
    SMqttTally dropped;
    int reconnects = 0; // connections made again after one was lost

    qint64 onTheirWay() const { return events - published - dropped.total(); }
};

#endif // MQTTCOUNTS_H
