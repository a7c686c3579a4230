#ifndef SSIMULATEDDEVICECOUNTS_H
#define SSIMULATEDDEVICECOUNTS_H

#include <QtGlobal>

// What the simulated device counted at its end of the line: everything it
// sent, of its own accord and in reply, and everything it received. A plain
// record, so that a host can keep one beside its own counts.
struct SSimulatedDeviceCounts
{
    // Sent: of the stream, then in reply.
    int framesSent = 0; // good frames, split ones included
    int splitFramesSent = 0;
    int badFramesSent = 0;
    int packetsSent = 0;
    int noiseBytesSent = 0;
    int repliesSent = 0; // frames
    int acksSent = 0; // packets
    qint64 bytesSent = 0;
    // Received from the host.
    int framesReceived = 0;
    int badFramesReceived = 0;
    int packetsReceived = 0;
    int badPacketsReceived = 0;
    int strayBytesReceived = 0;
    qint64 bytesReceived = 0;

    int goodFramesSent() const { return framesSent + repliesSent; }
    int goodPacketsSent() const { return packetsSent + acksSent; }
    // Frames and packets from the host that failed their check.
    int badReceived() const { return badFramesReceived + badPacketsReceived; }
};

#endif // SSIMULATEDDEVICECOUNTS_H
