// SPDX-License-Identifier: MIT
#ifndef CSIMULATEDDEVICE_H
#define CSIMULATEDDEVICE_H

#include "cplayeddevice.h"
#include "csimulatedstream.h"

#include <QString>

#include <memory>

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
class CSimulatedDevice final : public CPlayedDevice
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

    explicit CSimulatedDevice(const Settings &settings);
    CSimulatedDevice();
    ~CSimulatedDevice() override;

    // isValid(), errorString(), portName(), start(), stop() and unplug() as
    // CPlayedDevice says.

    // The stream stops and resumes; replies go on while it is paused. Called
    // before start, the stream starts paused.
    void setStreamPaused(bool paused) override;
    // True once the stream has sent its frameLimit frames.
    bool streamFinished() const override;
    // True once a pause or the frame limit has taken effect: no item of the
    // stream is on its way any more.
    bool streamIdle() const override;

    // A consistent snapshot: every count of one moment.
    Counts counts() const override;

private:
    class Worker;

    void prepareToRun() override;
    void run(const std::atomic<bool> &stopping) override;

    Settings m_settings;
    bool m_pausedAtStart = false;
    std::unique_ptr<Worker> m_worker; // the device thread's while it runs
};

#endif // CSIMULATEDDEVICE_H
