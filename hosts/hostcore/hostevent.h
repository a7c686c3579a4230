#ifndef HOSTEVENT_H
#define HOSTEVENT_H

#include "common/spacketheader.h"
#include "interface/scomframe.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One thing a host reports: what came in, what went out, and what
// happened to the port. Each carries the moment it happened.
struct SHostEvent
{
    enum class Kind {
        Info,           // text
        Opened,         // port, baudRate
        Lost,           // port, text: why
        Reopened,       // port, baudRate
        Warning,        // text
        FrameIn,        // frame
        PacketIn,       // packet, bytes: payload
        BytesIn,        // bytes
        BytesOut,       // bytes
        FrameOut,       // frame
        PacketOut,      // packet, bytes: payload
        RawOut,         // bytes
    };

    Kind kind = Kind::Info;
    // Milliseconds since the epoch, UTC: cheap to take on any thread; turned
    // into local time only where the event is shown.
    qint64 timeMs = 0;
    QString text;
    QString port;
    qint32 baudRate = 0;
    SComFrame frame {};
    SPacketHeader packet {};
    QByteArray bytes;

    static SHostEvent now(Kind kind)
    {
        SHostEvent event;
        event.kind = kind;
        event.timeMs = QDateTime::currentMSecsSinceEpoch();
        return event;
    }
};

// What one run came to, for the summary at its end.
struct SHostSummary
{
    double seconds = 0;
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;
    int framesIn = 0;
    int packetsIn = 0;
    int framesOut = 0;
    int packetsOut = 0;
    int rawOut = 0;
    int framesCountedByTool = 0;    // the tool's own counts (recvNum, sendNum): equal to
    int sendsCountedByTool = 0;     // framesIn and to framesOut + packetsOut + rawOut
    int reopened = 0;

    // With the simulated device: what it counted at its end.
    bool hasDevice = false;
    int deviceFramesSent = 0;       // good frames, replies included
    int deviceRepliesSent = 0;
    int deviceSplitFramesSent = 0;
    int deviceBadFramesSent = 0;
    int devicePacketsSent = 0;      // acknowledgements included
    int deviceAcksSent = 0;
    int deviceNoiseBytesSent = 0;
    qint64 deviceBytesSent = 0;
    int deviceFramesReceived = 0;
    int devicePacketsReceived = 0;
    int deviceBadReceived = 0;      // frames and packets that failed their check
    qint64 deviceBytesReceived = 0;

    int lostFrames() const { return deviceFramesSent - framesIn; }
    int lostPackets() const { return devicePacketsSent - packetsIn; }
    qint64 lostBytes() const { return deviceBytesSent - bytesIn; }
    // Raw sends may hold frames and packets too, so the way out is compared in bytes.
    qint64 lostBytesToDevice() const { return bytesOut - deviceBytesReceived; }
};

#endif // HOSTEVENT_H
