// SPDX-License-Identifier: MIT
// Rows 1 and 2: frames from a device on a pseudo-terminal to the host's
// frame callback, in bulk and one at a time.
#include "device.h"
#include "eventreader.h"
#include "rows.h"

#include <QEventLoop>
#include <QSemaphore>
#include <QTimer>

#include <unistd.h>

#include <memory>
#include <random>
#include <vector>

namespace Bench {

namespace {

// Bounds a whole bulk run in toolReceive() and eventReaderReceive(), so that a lost frame ends in
// a failed outcome and not in an endless wait.
constexpr int ReceiveTimeoutMs = 120000;

// The host's side of the frame callback in the bulk run: counts frames and
// notes when the last one came.
class FrameCounter
{
public:
    explicit FrameCounter(int expected)
        : m_expected(expected)
    {
    }

    void onFrame(SComFrame)
    {
        // Equality, not >=, so the semaphore is released exactly once: a frame beyond the expected
        // number still raises the count but neither moves the end time nor adds a second permit.
        if (++m_frames == m_expected) {
            // Stored before the release, so that whoever returns from wait() with true reads the
            // final time.
            m_lastNs = nowNs();
            m_done.release();
        }
    }

    // Takes the one permit there is: a second call after a success would wait out its timeout and
    // return false.
    bool wait(int timeoutMs) { return m_done.tryAcquire(1, timeoutMs); }
    int frames() const { return m_frames; }
    qint64 lastNs() const { return m_lastNs; }

private:
    const int m_expected;
    std::atomic<int> m_frames {0};
    std::atomic<qint64> m_lastNs {0};
    QSemaphore m_done;
};

// Seconds until a plain read() loop on the host's end has every byte.
Outcome readLoop(const QByteArray &stream)
{
    CPtyDevice device;
    const RawPort port(device);
    if (!port.isValid())
        return Outcome::failed(port.failure());

    PtyWriter writer(device, stream);
    std::vector<char> chunk(1 << 16);
    qint64 received = 0;
    // A read may return any part of the stream, so the loop ends on the byte total. Nothing is
    // parsed here: the figure is the cost of moving the bytes alone.
    while (received < stream.size()) {
        const ssize_t n = ::read(port.fd(), chunk.data(), chunk.size());
        // 0 counts as a failure too, since a loop that went on after it would make no progress.
        if (n <= 0)
            return Outcome::failed(QStringLiteral("read() failed after %1 bytes").arg(received));
        received += n;
    }
    // Taken before the join, so that waiting for the writer's thread is not part of the measured
    // time.
    const qint64 lastNs = nowNs();
    writer.join();
    return Outcome::of((lastNs - writer.startedNs()) / 1e9);
}

// Seconds until the event-driven reader has seen every frame.
Outcome eventReaderReceive(const QByteArray &stream, int frames)
{
    CPtyDevice device;
    if (!device.isValid())
        return Outcome::failed(device.errorString());
    QEventLoop loop;
    int seen = 0;
    qint64 lastNs = 0;
    // seen and lastNs are plain variables, which requires the callback to run on the thread that
    // is in loop.exec() below.
    EventFrameReader reader([&](const char *) {
        if (++seen == frames) {
            lastNs = nowNs();
            loop.quit();
        }
    });
    if (!reader.open(device.portName()))
        return Outcome::failed(QStringLiteral("QSerialPort::open failed"));

    // Created only once the reader is open, so that opening the port does not count towards the
    // time.
    PtyWriter writer(device, stream);
    // The timeout leaves the loop by the same quit() as the last frame does; the check of seen
    // after the join tells the two apart. With the loop as its context, the timer is dropped if
    // the loop is gone first.
    QTimer::singleShot(ReceiveTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    writer.join();
    if (seen != frames)
        return Outcome::failed(QStringLiteral("%1 of %2 frames arrived").arg(seen).arg(frames));
    return Outcome::of((lastNs - writer.startedNs()) / 1e9);
}

// Latencies of single frames, write to callback, in milliseconds. Frames go
// out one at a time with a random pause before each, so that each meets the
// tool's 10 ms polls at a random phase; the writer does not wait for the
// previous frame's callback, which would tie every write to the scanner's
// phase.
class LatencyProbe
{
public:
    // A latency of -1 marks a frame that has not arrived yet; a value of 0 or more is a
    // measurement. Sequence numbers index both vectors, so they must run from 0 to frames - 1.
    explicit LatencyProbe(int frames)
        : m_writtenNs(static_cast<std::size_t>(frames))
        , m_latencyMs(static_cast<std::size_t>(frames), -1.0)
    {
    }

    int frames() const { return static_cast<int>(m_latencyMs.size()); }

    // On the device's thread, just before the frame's bytes are written.
    void written(quint32 sequence) { m_writtenNs[sequence].store(nowNs(), std::memory_order_release); }

    // Wherever the frame arrives.
    void arrived(quint32 sequence)
    {
        // Read first, so that the checks below do not add to the latency.
        const qint64 now = nowNs();
        // Drops a sequence number out of range and a frame seen before. A duplicate would
        // otherwise overwrite its first latency and be counted twice, ending the run while another
        // frame is still missing.
        if (sequence >= m_latencyMs.size() || m_latencyMs[sequence] >= 0)
            return;
        // Written at 5,000,000 ns and arrived at 12,500,000 ns gives 7.5 ms. The acquire pairs
        // with the release store in written().
        m_latencyMs[sequence] = (now - m_writtenNs[sequence].load(std::memory_order_acquire)) / 1e6;
        // Counted after the latency is stored, so that a thread that sees the full count, or gets
        // the permit, also sees every latency.
        if (++m_arrived == frames())
            m_done.release();
    }
    void onToolFrame(SComFrame frame) { arrived(sequenceOfHostFrame(frame.m_words)); }

    bool wait(int timeoutMs) { return m_done.tryAcquire(1, timeoutMs); }
    int arrivedCount() const { return m_arrived; }
    Samples latencies() const
    {
        // Copies every entry, the -1 of a missing frame included, so call it only once all frames
        // have arrived; both latency runs return a failure before that point otherwise.
        Samples samples;
        for (double value : m_latencyMs)
            samples.add(value);
        return samples;
    }

private:
    // Atomic because the device's thread stores while the arriving thread loads. Atomics cannot be
    // moved, so the size is fixed at construction.
    std::vector<std::atomic<qint64>> m_writtenNs;
    std::vector<double> m_latencyMs; // each written once, on the arriving thread
    std::atomic<int> m_arrived {0};
    QSemaphore m_done;
};

// Writes probe.frames() single frames with pauses of up to maxPauseUs.
std::thread singleFrameWriter(CPtyDevice &device, LatencyProbe &probe, int maxPauseUs, std::atomic<bool> &ok)
{
    // The thread keeps references to device, probe and ok, so the caller must join it before any
    // of them goes out of scope.
    return std::thread([&device, &probe, maxPauseUs, &ok] {
        // A fixed seed: every run with the same maxPauseUs draws the same pauses.
        std::mt19937 random(1234);
        std::uniform_int_distribution<int> pauseUs(0, maxPauseUs);
        // Set once at the start and cleared by any failed write, so the result is final only after
        // the join.
        ok = true;
        for (int i = 0; i < probe.frames(); ++i) {
            ::usleep(static_cast<useconds_t>(pauseUs(random)));
            // Built before the time stamp, so that making the frame is not counted. The stamp in
            // turn comes before the write, as the frame could otherwise arrive before its time was
            // stored.
            const QByteArray frame = Streams::frame(static_cast<quint32>(i));
            probe.written(static_cast<quint32>(i));
            if (!device.write(frame))
                ok = false;
        }
    });
}

struct LatencyRun
{
    Outcome median, p99, max;
};

// Reduces a run to one value per figure, so the samples in the table spread over runs, not over
// single frames.
LatencyRun summarise(const Samples &latencies)
{
    return {Outcome::of(latencies.median()), Outcome::of(latencies.quantile(0.99)), Outcome::of(latencies.max())};
}

// The reason goes into all three figures, so that each of their rows records the failed run.
LatencyRun failedLatency(const QString &why)
{
    return {Outcome::failed(why), Outcome::failed(why), Outcome::failed(why)};
}

constexpr int ToolMaxPauseUs = 10000; // one polling interval
constexpr int ReaderMaxPauseUs = 1000; // the reader has no period to scatter over

LatencyRun toolLatency(int frames)
{
    CPtyDevice device;
    if (!device.isValid())
        return failedLatency(device.errorString());
    LatencyProbe probe(frames);
    // Declared after the probe and so destroyed before it: the callback's target outlives the host
    // that calls it.
    ToolOnPty host(device);
    if (!host.open(&probe, &LatencyProbe::onToolFrame))
        return failedLatency(QStringLiteral("openPort failed"));

    std::atomic<bool> written {false};
    std::thread writer = singleFrameWriter(device, probe, ToolMaxPauseUs, written);
    // Pauses are at most 10 ms and about 5 ms on average, so 15 ms a frame plus 10 s leaves room:
    // 1000 frames get 25 s for at most about 10 s of pauses. The result is only kept here, because
    // returning before the join would destroy a joinable std::thread and end the process.
    const bool arrived = probe.wait(frames * 15 + 10000);
    writer.join();
    if (!arrived || !written)
        return failedLatency(QStringLiteral("%1 of %2 frames arrived").arg(probe.arrivedCount()).arg(frames));
    return summarise(probe.latencies());
}

LatencyRun eventReaderLatency(int frames)
{
    CPtyDevice device;
    if (!device.isValid())
        return failedLatency(device.errorString());
    LatencyProbe probe(frames);
    QEventLoop loop;
    EventFrameReader reader([&](const char *frame) {
        probe.arrived(sequenceOfWireFrame(frame));
        // Here the count ends the run through the event loop; the probe's semaphore is released as
        // well, but nobody waits on it.
        if (probe.arrivedCount() == probe.frames())
            loop.quit();
    });
    if (!reader.open(device.portName()))
        return failedLatency(QStringLiteral("QSerialPort::open failed"));

    std::atomic<bool> written {false};
    std::thread writer = singleFrameWriter(device, probe, ReaderMaxPauseUs, written);
    QTimer::singleShot(frames * 15 + 10000, &loop, &QEventLoop::quit);
    loop.exec();
    writer.join();
    if (probe.arrivedCount() != frames || !written)
        return failedLatency(QStringLiteral("%1 of %2 frames arrived").arg(probe.arrivedCount()).arg(frames));
    return summarise(probe.latencies());
}

} // namespace

void receiveThroughput(Table &table, const Config &config)
{
    const QByteArray stream = Streams::frames(config.receiveMiB);
    const int frames = stream.size() / FrameSize;
    // Decimal megabytes, although the stream is sized in MiB: 64 MiB are 67.1 MB.
    const double megabytes = stream.size() / 1e6;

    // Holds seconds per run; the rows below turn the same tool runs into MB/s and into frames per
    // second, without measuring again.
    Samples toolSeconds, readSeconds, readerSeconds;
    for (int run = 0; run < config.runs; ++run) {
        record(toolSeconds, toolReceive(stream, frames), run);
        record(readSeconds, readLoop(stream), run);
        record(readerSeconds, eventReaderReceive(stream, frames), run);
    }

    const QString what = QStringLiteral("receive end to end, %1 MiB of frames").arg(config.receiveMiB);
    table.add({QStringLiteral("1"),
               what,
               QStringLiteral("MB/s"),
               perSecond(toolSeconds, megabytes),
               QStringLiteral("plain read() loop"),
               perSecond(readSeconds, megabytes),
               {}});
    table.add({QStringLiteral("1"),
               what,
               QStringLiteral("MB/s"),
               perSecond(toolSeconds, megabytes),
               QStringLiteral("event-driven QSerialPort reader"),
               perSecond(readerSeconds, megabytes),
               {}});
    table.add({QStringLiteral("1"),
               QStringLiteral("receive end to end, frames"),
               QStringLiteral("M frames/s"),
               perSecond(toolSeconds, frames / 1e6),
               QStringLiteral("event-driven QSerialPort reader"),
               perSecond(readerSeconds, frames / 1e6),
               {}});
}

void receiveLatency(Table &table, const Config &config)
{
    // Each gets one entry per run, a value or a failure, so a median row compares medians of whole
    // runs.
    Samples toolMedian, toolP99, toolMax, readerMedian, readerP99, readerMax;
    for (int run = 0; run < config.runs; ++run) {
        const LatencyRun tool = toolLatency(config.latencyFrames);
        record(toolMedian, tool.median, run);
        record(toolP99, tool.p99, run);
        record(toolMax, tool.max, run);
        const LatencyRun reader = eventReaderLatency(config.latencyFrames);
        record(readerMedian, reader.median, run);
        record(readerP99, reader.p99, run);
        record(readerMax, reader.max, run);
    }
    const QString frames = QStringLiteral("%1 single frames").arg(config.latencyFrames);
    const QString reader = QStringLiteral("event-driven QSerialPort reader");
    table.add({QStringLiteral("2"),
               QStringLiteral("latency median, %1").arg(frames),
               QStringLiteral("ms"),
               toolMedian,
               reader,
               readerMedian,
               {}});
    table.add({QStringLiteral("2"),
               QStringLiteral("latency p99, %1").arg(frames),
               QStringLiteral("ms"),
               toolP99,
               reader,
               readerP99,
               {}});
    table.add({QStringLiteral("2"),
               QStringLiteral("latency max, %1").arg(frames),
               QStringLiteral("ms"),
               toolMax,
               reader,
               readerMax,
               {}});
}

Outcome toolReceive(const QByteArray &stream, int frames)
{
    CPtyDevice device;
    if (!device.isValid())
        return Outcome::failed(device.errorString());
    // Outlives the host declared below it, whose callback points here.
    FrameCounter counter(frames);
    ToolOnPty host(device);
    if (!host.open(&counter, &FrameCounter::onFrame))
        return Outcome::failed(QStringLiteral("openPort failed"));

    PtyWriter writer(device, stream);
    if (!counter.wait(ReceiveTimeoutMs))
        return Outcome::failed(QStringLiteral("%1 of %2 frames arrived").arg(counter.frames()).arg(frames));
    writer.join();
    // Cross-checks the tool's own count against the expected frames, so a run in which the two
    // disagree yields no figure even though the callback saw enough.
    if (host.lastRecvNum() != frames)
        return Outcome::failed(
            QStringLiteral("recvNum said %1, the callback saw %2").arg(host.lastRecvNum()).arg(frames));
    return Outcome::of((counter.lastNs() - writer.startedNs()) / 1e9);
}

} // namespace Bench
