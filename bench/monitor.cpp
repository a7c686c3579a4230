// SPDX-License-Identifier: MIT
// Row 9: kestrix-monitor end to end. The monitor runs as a user runs it, on
// its simulated device as fast as the line takes, with the quiet view (status
// line and summary), and its summary gives the frames it received. Against
// the library's own receive (row 1's measure: valid frames written by a
// device on a pseudo-terminal as fast as the line takes, into the frame
// callback), run for run; and against the library receiving the simulated
// device's own stream (frames with noise, bad frames and packets between),
// the stream the monitor gets.
#include "csimulatedstream.h"
#include "device.h"
#include "monitorrow.h"
#include "smonitorrun.h"

namespace Bench {

namespace {

// Millions of frames a second in one run of the monitor, from its JSON
// summary; a run that lost anything has failed.
Outcome monitorRun(int seconds)
{
    const SMonitorRun run =
        runMonitor({"--sim-rate", "0", "--duration", QString::number(seconds)}, seconds * 1000 + MonitorStartAndEndMs);
    return run.failure.isEmpty() ? Outcome::of(run.framesPerSecond() / 1e6) : Outcome::failed(run.failure);
}

// Millions of frames a second from the device's first write to the last
// frame in the tool's callback.
Outcome libraryReceive(const QByteArray &stream, int frames)
{
    const Outcome seconds = toolReceive(stream, frames);
    return seconds.failure.isEmpty() ? Outcome::of(frames / seconds.value / 1e6) : seconds;
}

// About mib MiB of what the simulated device sends as fast as the line
// takes; frames receives the number of good frames in it.
QByteArray simulatedStream(int mib, int &frames)
{
    CSimulatedStream stream {CSimulatedStream::Settings()};
    QByteArray bytes;
    frames = 0;
    while (bytes.size() < mib * 1024 * 1024) {
        for (const CSimulatedStream::Item &item : stream.nextStep()) {
            bytes += item.bytes;
            frames += item.kind == CSimulatedStream::Kind::Frame ? 1 : 0;
        }
    }
    return bytes;
}

} // namespace

void monitorThroughput(Table &table, const Config &config)
{
    const bool quick = config.receiveMiB < Config().receiveMiB;
    const int seconds = quick ? 2 : 5;
    const QByteArray stream = Streams::frames(config.receiveMiB);
    const int frames = stream.size() / FrameSize;

    int simulatedFrames = 0;
    const QByteArray simulated = simulatedStream(config.receiveMiB, simulatedFrames);

    Samples monitor, library, librarySimulated;
    for (int run = 0; run < config.runs; ++run) {
        record(monitor, monitorRun(seconds), run);
        record(library, libraryReceive(stream, frames), run);
        record(librarySimulated, libraryReceive(simulated, simulatedFrames), run);
    }
    table.add({QStringLiteral("9"),
               QStringLiteral("monitor end to end, simulated device at rate 0, --quiet"),
               QStringLiteral("M frames/s"),
               monitor,
               QStringLiteral("library receive, %1 MiB of frames").arg(config.receiveMiB),
               library,
               {}});
    table.add({QStringLiteral("9"),
               QStringLiteral("monitor end to end, simulated device at rate 0, --quiet"),
               QStringLiteral("M frames/s"),
               monitor,
               QStringLiteral("library receive, the simulated device's stream"),
               librarySimulated,
               {}});
}

} // namespace Bench
