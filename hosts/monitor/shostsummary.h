// SPDX-License-Identifier: MIT
#ifndef SHOSTSUMMARY_H
#define SHOSTSUMMARY_H

#include "hostevent.h"
#include "mqttcounts.h"
#include "sdevicecounts.h"

#include <kestrix/ikestrixline.h>

// What one run came to, for the summary at its end.
struct SHostSummary
{
    double seconds = 0;
    SHostCounts host;
    int reopened = 0;
    qint64 bytesNotSent = 0; // of what was to be sent: never reported written
    int filesSent = 0; // whole

    // The line the run asked for and the port ran at: its rate, framing and
    // flow control, and the control lines set at every opening (IKestrixLine
    // bits, raised where outputsOn has them).
    qint32 baudRate = 0;
    SLineSettings line;
    int outputsMask = 0;
    int outputsOn = 0;

    // Received once the run had ended and not shown, because the output was
    // that far behind: counted in host, but neither written out nor lost.
    qint64 framesNotShown = 0;
    qint64 packetsNotShown = 0;
    qint64 bytesNotShown = 0; // raw bytes received, for the views that show them
    qint64 notShown() const { return framesNotShown + packetsNotShown + bytesNotShown; }

    // With the simulated device or a replay: what it counted at its end.
    bool hasDevice = false;
    SDeviceCounts device;

    // When the events were published to a broker: what became of them.
    bool hasMqtt = false;
    SMqttCounts mqtt;
    // With --mqtt-commands: what became of the lines from the broker.
    bool hasCommands = false;
    SRemoteCommandCounts commands;

    // With --capture: the file and the bytes it took each way.
    bool hasCapture = false;
    QString capturePath;
    qint64 capturedIn = 0;
    qint64 capturedOut = 0;

    // When the device was a replay (its counts are in device): of what, and
    // how far it played.
    bool hasReplay = false;
    QString replayPath;
    qint64 replayPositionUs = 0;
    qint64 replayLengthUs = 0;
    int replayPasses = 0;

    qint64 lostFrames() const { return device.goodFramesSent() - host.framesIn; }
    qint64 lostPackets() const { return device.goodPacketsSent() - host.packetsIn; }
    qint64 lostBytes() const { return device.bytesSent - host.bytesIn; }
    // Raw sends may hold frames and packets too, so the way out is compared in bytes.
    qint64 lostBytesToDevice() const { return host.bytesOut - device.bytesReceived; }
};

#endif // SHOSTSUMMARY_H
