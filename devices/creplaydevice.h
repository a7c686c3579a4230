// SPDX-License-Identifier: MIT
#ifndef CREPLAYDEVICE_H
#define CREPLAYDEVICE_H

#include "cplayeddevice.h"
#include "ireplaycontrols.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

// A device on the far end of a pseudo-terminal pair that plays recorded
// bytes, chunk by chunk, with their recorded spacing (or faster, slower, or
// as fast as the line takes them), so that a host reads them through its
// port as it read the device that sent them. It plays on a thread of its own.
//
// What the host sends meanwhile is read and counted, frames and packets
// apart, and changes nothing of what is played. What it wrote is counted
// too: its bytes, and the frames and packets in them as a host's parsers
// find them (CWireTally), so that a run can hold what arrived against what
// was played.
//
// A chunk that the line cannot take at once waits for it, however long: a
// replay drops nothing. When it falls behind its times by more than a few
// milliseconds, it plays on from there with the recorded spacing rather than
// rush to catch up.
//
// Threads: construct, start, control and stop on one thread; the counts, the
// position and the state from any. POSIX only.
class CReplayDevice final : public CPlayedDevice, public IReplayControls
{
public:
    // What is played: chunks of bytes at times (microseconds, never
    // decreasing), in order.
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual int chunkCount() const = 0;
        virtual qint64 chunkTimeUs(int index) const = 0;
        // The first chunk at or after timeUs; chunkCount() when none is.
        virtual int chunkAt(qint64 timeUs) const = 0;
        virtual qint64 lengthUs() const = 0;
        // The device thread's: false with why the chunk cannot be had.
        virtual bool readChunk(int index, QByteArray *bytes, QString *error) = 0;
    };

    struct Settings
    {
        double speed = 1; // times the recorded pace; 0: as fast as the line takes
        bool loop = false; // from the end back to fromUs, until stopped
        qint64 fromUs = 0; // where playing starts
        int stallMs = 200; // a host's frame or packet that stops this long is given up
        // For measuring: when each chunk was written, for up to this many chunks.
        int keepWriteTimes = 0;
    };

    // When a chunk was written, against when it was recorded.
    struct SWrite
    {
        qint64 chunkUs; // its time in the recording
        qint64 writtenNs; // steady clock, once the line has taken it whole
    };

    CReplayDevice(std::unique_ptr<Source> source, const Settings &settings);
    ~CReplayDevice() override;

    // isValid(), errorString(), portName(), start(), stop() and unplug() as
    // CPlayedDevice says: start() once the host has the port open.

    // Paused, nothing more is written once the chunk on its way is. Called
    // before start, playing starts paused.
    void setStreamPaused(bool paused) override;
    bool isPaused() const;
    // Nothing of what is played is on its way: paused or finished, and the
    // last chunk written whole.
    bool streamIdle() const override;
    // Nothing more will be written: played to the end without loop, or
    // stopped at a chunk that could not be read (failure() says why).
    bool streamFinished() const override;
    IReplayControls *replay() override { return this; }

    // 0 plays as fast as the line takes.
    void setSpeed(double speed) override;
    double speed() const override;
    // Plays on from the first chunk at or after timeUs.
    void seek(qint64 timeUs) override;
    // From the end back to fromUs, or not; for the next time it gets there.
    void setLoop(bool loop) override;
    bool loops() const override;

    // Where playing is, in the recording's time.
    qint64 positionUs() const override;
    qint64 lengthUs() const override { return m_lengthUs; }
    // Times playing reached the end.
    int passes() const override;
    // A chunk that could not be read: playing stopped there, and why.
    QString failure() const override;

    // A consistent snapshot: every count of one moment. Written: framesSent,
    // badFramesSent, packetsSent (as a host finds them), bytesSent; read:
    // the *Received counts.
    Counts counts() const override;
    QVector<SWrite> writeTimes() const;

private:
    class Worker;

    void run(const std::atomic<bool> &stopping) override;

    std::unique_ptr<Source> m_source; // the worker's while it runs
    const qint64 m_lengthUs;
    std::unique_ptr<Worker> m_worker; // the device thread's while it runs
};

#endif // CREPLAYDEVICE_H
