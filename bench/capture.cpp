// SPDX-License-Identifier: MIT
// Rows 12 and 13: recording and replaying captures.
//
// Row 12: kestrix-monitor on its simulated device as fast as the line
// takes, --quiet, recording every byte with --capture, against the same
// monitor without it, run for run: what the capture costs the intake and
// the CPU, and whether it keeps up.
//
// Row 13: a capture of the simulated device at its default pace, replayed
// as recorded into a pseudo-terminal that a reader drains: the gaps between
// the chunks as the replay wrote them against the gaps recorded, median and
// 99th percentile of the difference. Against a plain sleep_until loop over
// the same times, which is what the machine's timers give at all.
#include "capturerows.h"
#include "smonitorrun.h"

#include "rows.h"

#include "ccapturesource.h"
#include "waituntil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace Bench {

namespace {

// Reads and drops what arrives on a port until stopped, as a host would
// take it off the line.
class Drain
{
public:
    explicit Drain(const QString &port)
        : m_fd(::open(port.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK))
        , m_thread([this] {
            char buffer[65536];
            while (!m_stop) {
                pollfd pfd {m_fd, POLLIN, 0};
                if (::poll(&pfd, 1, 20) > 0)
                    while (::read(m_fd, buffer, sizeof buffer) > 0) { }
            }
        })
    {
    }
    ~Drain()
    {
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// Milliseconds by which each gap between two writes differs from the gap
// recorded between the same chunks, whichever way.
QVector<double> gapErrorsMs(const QVector<qint64> &recordedUs, const QVector<qint64> &doneNs)
{
    QVector<double> errors;
    for (int i = 1; i < recordedUs.size() && i < doneNs.size(); ++i) {
        const double recorded = (recordedUs.at(i) - recordedUs.at(i - 1)) / 1e3;
        const double done = (doneNs.at(i) - doneNs.at(i - 1)) / 1e6;
        errors.append(std::fabs(done - recorded));
    }
    return errors;
}

double quantileOf(QVector<double> values, double q)
{
    if (values.isEmpty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const int rank = static_cast<int>(std::ceil(q * values.size()));
    return values.at(qBound(0, rank - 1, values.size() - 1));
}

// One replay of the capture at path as recorded: the gap errors of its
// writes, or why there are none.
QString replayGaps(const QString &path, QVector<double> *errors)
{
    auto capture = std::make_unique<CCaptureFile>();
    QString error;
    if (!capture->open(path, 0, &error))
        return error;
    CReplayDevice::Settings settings;
    settings.keepWriteTimes = capture->chunkCount();
    const auto timeoutMs = static_cast<int>(capture->lengthUs() / 1000 + MonitorStartAndEndMs);
    CReplayDevice device(std::make_unique<CCaptureSource>(std::move(capture)), settings);
    if (!device.isValid())
        return device.errorString();
    Drain drain(device.portName());
    if (!drain.isOpen())
        return QStringLiteral("cannot open %1").arg(device.portName());
    device.start();
    waitUntil([&] { return device.streamFinished(); }, timeoutMs, 20);
    device.stop();
    if (!device.failure().isEmpty() || !device.streamFinished())
        return device.failure().isEmpty() ? QStringLiteral("the replay did not end") : device.failure();
    QVector<qint64> recorded, done;
    for (const CReplayDevice::SWrite &write : device.writeTimes()) {
        recorded.append(write.chunkUs);
        done.append(write.writtenNs);
    }
    *errors = gapErrorsMs(recorded, done);
    return QString();
}

// The same times kept by a plain loop that sleeps until each is due.
QVector<double> sleepGaps(const CCaptureFile &capture)
{
    QVector<qint64> recorded, done;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < capture.chunkCount(); ++i) {
        recorded.append(capture.chunkTimeUs(i));
        std::this_thread::sleep_until(start + std::chrono::microseconds(capture.chunkTimeUs(i)));
        done.append(nowNs());
    }
    return gapErrorsMs(recorded, done);
}

} // namespace

void captureThroughput(Table &table, const Config &config)
{
    const bool quick = config.receiveMiB < Config().receiveMiB;
    const QString seconds = QString::number(quick ? 2 : 5);
    const QStringList flood {"--sim-rate", "0", "--duration", seconds};
    const int timeoutMs = seconds.toInt() * 1000 + MonitorStartAndEndMs;
    Samples intake, intakeAlone, cpu, cpuAlone;
    QStringList written;
    for (int run = 0; run < config.runs; ++run) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("flood.jsonl"));
        const SMonitorRun capturing = runMonitor(flood + QStringList {"--capture", path}, timeoutMs);
        const QJsonObject capture = capturing.summary.value(QStringLiteral("capture")).toObject();
        const double capturedIn = capture.value(QStringLiteral("bytesIn")).toDouble();
        const double runSeconds = capturing.summary.value(QStringLiteral("seconds")).toDouble();
        if (capturing.failure.isEmpty()
            && capturedIn != capturing.summary.value(QStringLiteral("bytesIn")).toDouble()) {
            record(intake, Outcome::failed(QStringLiteral("the capture holds other bytes than came in")), run);
        } else if (!capturing.failure.isEmpty()) {
            record(intake, Outcome::failed(capturing.failure), run);
        } else {
            record(intake, Outcome::of(capturing.framesPerSecond() / 1e3), run);
            record(cpu, Outcome::of(capturing.cpuPercent), run);
            written.append(QStringLiteral("run %1: %2 MB/s")
                               .arg(run + 1)
                               .arg(QFileInfo(path).size() / runSeconds / 1e6, 0, 'f', 0));
        }

        const SMonitorRun alone = runMonitor(flood, timeoutMs);
        record(intakeAlone,
               alone.failure.isEmpty() ? Outcome::of(alone.framesPerSecond() / 1e3) : Outcome::failed(alone.failure),
               run);
        if (alone.failure.isEmpty())
            record(cpuAlone, Outcome::of(alone.cpuPercent), run);
    }
    table.add({QStringLiteral("12"),
               QStringLiteral("capture: the monitor's intake with --capture, simulated device at rate 0, --quiet"),
               QStringLiteral("k frames/s"), intake, QStringLiteral("the monitor without --capture"), intakeAlone,
               QStringLiteral("the capture written, JSON lines: %1").arg(written.join(QStringLiteral(", ")))});
    table.add({QStringLiteral("12"),
               QStringLiteral("capture: the monitor's CPU with --capture"),
               QStringLiteral("% core"),
               cpu,
               QStringLiteral("the monitor without --capture"),
               cpuAlone,
               {}});
}

void replayTiming(Table &table, const Config &config)
{
    const bool quick = config.receiveMiB < Config().receiveMiB;
    // The simulated device at its default pace, frames split over two
    // writes now and then: gaps of a few to some tens of milliseconds.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("paced.jsonl"));
    const SMonitorRun recording = runMonitor({"--duration", QString::number(quick ? 3 : 10), "--capture", path},
                                             (quick ? 3 : 10) * 1000 + MonitorStartAndEndMs);
    CCaptureFile capture;
    QString error;
    if (recording.failure.isEmpty())
        capture.open(path, 0, &error);
    Samples median, p99, sleepMedian, sleepP99;
    for (int run = 0; run < config.runs; ++run) {
        if (!recording.failure.isEmpty() || !error.isEmpty()) {
            record(median, Outcome::failed(recording.failure.isEmpty() ? error : recording.failure), run);
            continue;
        }
        QVector<double> errors;
        const QString failure = replayGaps(path, &errors);
        record(median, failure.isEmpty() ? Outcome::of(quantileOf(errors, 0.5)) : Outcome::failed(failure), run);
        record(p99, failure.isEmpty() ? Outcome::of(quantileOf(errors, 0.99)) : Outcome::failed(failure), run);
        const QVector<double> slept = sleepGaps(capture);
        record(sleepMedian, Outcome::of(quantileOf(slept, 0.5)), run);
        record(sleepP99, Outcome::of(quantileOf(slept, 0.99)), run);
    }
    const QString what = QStringLiteral("%1 chunks of the simulated device at 25 frames/s").arg(capture.chunkCount());
    table.add({QStringLiteral("13"),
               QStringLiteral("replay at 1x: gap between chunks against the recorded gap, median, %1").arg(what),
               QStringLiteral("ms"),
               median,
               QStringLiteral("a sleep_until loop over the same times"),
               sleepMedian,
               {}});
    table.add({QStringLiteral("13"),
               QStringLiteral("replay at 1x: gap between chunks against the recorded gap, p99"),
               QStringLiteral("ms"),
               p99,
               QStringLiteral("a sleep_until loop over the same times"),
               sleepP99,
               {}});
}

} // namespace Bench
