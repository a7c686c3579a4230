// SPDX-License-Identifier: MIT
#ifndef CSIMULATEDDEVICE_H
#define CSIMULATEDDEVICE_H

#include "csimulatedstream.h"
#include "ssimulateddevicecounts.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class CPtyDevice;

// A device on the far end of a pseudo-terminal pair, played on a thread of
// its own. The host opens portName() like any serial port.
//
// Of its own accord the device sends a stream of 24-byte frames (a counter and
// a few waveforms), with noise, frames with a bad checksum, frames split over
// two writes and CRC-8 packets in between as CSimulatedStream::Settings say.
// It answers every good frame the host sends with the same frame, data byte
// plus one, and every good packet with an empty packet whose code is the
// request's with bit 15 set. Replies go out between the stream's items.
//
// It counts everything it sends and receives, so that a run can show that
// nothing was lost. The counts hold exactly while both ends stay open: Linux
// drops what a pseudo-terminal still buffers when one end closes.
//
// A reply echoes the host's words as they are: words that hold the bytes
// CA 01 can make the host's packet parser read a packet out of the reply.
//
// Threads: construct, start, pause, stop and unplug on one thread; counts()
// from any thread. POSIX only.
class CSimulatedDevice
{
public:
    struct Settings
    {
        CSimulatedStream::Settings stream;
        double framesPerSecond = 25; // 0: as fast as the line takes
        int frameLimit = 0; // good frames of the stream to send; 0: no limit
        int splitPauseMs = 15; // between the two writes of a split frame
        int stallMs = 200; // a host's frame or packet that stops this long is given up
    };

    // Every field is written by the device thread only.
    using Counts = SSimulatedDeviceCounts;

    explicit CSimulatedDevice(const Settings &settings);
    CSimulatedDevice();
    ~CSimulatedDevice();

    CSimulatedDevice(const CSimulatedDevice &) = delete;
    CSimulatedDevice &operator=(const CSimulatedDevice &) = delete;

    bool isValid() const;
    QString errorString() const;
    QString portName() const;

    // Starts the device thread. Start it once the host has the port open, so
    // that the first frames are not waiting in the line before anyone reads.
    void start();
    // The stream stops and resumes; replies go on while it is paused. Called
    // before start, the stream starts paused.
    void setStreamPaused(bool paused);
    // True once the stream has sent its frameLimit frames.
    bool streamFinished() const;
    // True once a pause or the frame limit has taken effect: no item of the
    // stream is on its way any more.
    bool streamIdle() const;
    // Ends the thread; the line stays open.
    void stop();
    // Ends the thread and closes both ends of the line: the device is gone.
    void unplug();

    // A consistent snapshot: every count of one moment.
    Counts counts() const;

private:
    class Worker;

    Settings m_settings;
    std::unique_ptr<CPtyDevice> m_pty;
    bool m_pausedAtStart = false;
    std::unique_ptr<Worker> m_worker; // shared with m_thread while it runs
    std::thread m_thread;
};

#endif // CSIMULATEDDEVICE_H
