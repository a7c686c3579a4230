// SPDX-License-Identifier: MIT
#ifndef SDEVICECOUNTS_H
#define SDEVICECOUNTS_H

#include <QtGlobal>

// What the device a host plays itself (the simulated device, a replay)
// counted at its end of the line: everything it sent, of its own accord and
// in reply, and everything it received. A host's type, which it shows beside
// its own counts; the device side counts in it.
//
// 64-bit: flooding, the device sends more than a million frames a second,
// which a 32-bit count would overflow within the hour.
struct SDeviceCounts
{
    // Sent: of the stream, then in reply.
    qint64 framesSent = 0; // good frames, split ones included
    qint64 splitFramesSent = 0;
    qint64 badFramesSent = 0;
    qint64 packetsSent = 0;
    qint64 noiseBytesSent = 0;
    qint64 repliesSent = 0; // frames
    qint64 acksSent = 0; // packets
    qint64 bytesSent = 0;
    // Received from the host.
    qint64 framesReceived = 0;
    qint64 badFramesReceived = 0;
    qint64 packetsReceived = 0;
    qint64 badPacketsReceived = 0;
    qint64 strayBytesReceived = 0;
    qint64 bytesReceived = 0;

    qint64 goodFramesSent() const { return framesSent + repliesSent; }
    qint64 goodPacketsSent() const { return packetsSent + acksSent; }
    // Frames and packets from the host that failed their check.
    qint64 badReceived() const { return badFramesReceived + badPacketsReceived; }
};

#endif // SDEVICECOUNTS_H
