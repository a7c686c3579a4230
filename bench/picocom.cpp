// SPDX-License-Identifier: MIT
// Row 14: the monitor against picocom, a serial terminal, each reading the
// same kind of flooded pseudo-terminal: a device writing valid frames, or
// random bytes, as fast as the line takes. The rate is what the line took while the reader ran,
// its cost the reader's CPU time (getrusage of the children) per MB of it.
// The monitor runs quiet and with --hex, its output to /dev/null; picocom
// plain and printing every byte as hex, its output to /dev/null too.
#include "flooder.h"
#include "measure.h"
#include "picocomrow.h"

#include <QProcess>
#include <QThread>

namespace Bench {

namespace {

constexpr int RunSeconds = 3;
constexpr int EndMs = 30000;

struct SReading
{
    QString failure;
    double megabytesPerSecond = 0;
    double cpuSecondsPerMegabyte = 0;
};

// What a device floods the line with: 64 valid frames, or 64 KiB of random
// bytes, over and over.
QByteArray floodBurst(bool randomBytes)
{
    if (!randomBytes)
        return Flooder::frameBurst();
    QByteArray burst(64 * 1024, Qt::Uninitialized);
    quint32 state = 0x2545F491u;
    for (char &byte : burst) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return burst;
}

// program reads the port flooded with burst for RunSeconds; "%PORT%" in its
// arguments is the port. The monitor ends by itself (--duration), picocom is
// ended.
SReading readFlood(const QByteArray &burst, const QString &program, QStringList arguments, bool endsByItself)
{
    CPtyDevice device;
    if (!device.isValid())
        return {device.errorString()};
    arguments.replaceInStrings(QStringLiteral("%PORT%"), device.portName());
    Flooder flood(device, burst, 1);
    const double cpuBefore = childrenCpuSeconds();
    QProcess reader;
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.setStandardErrorFile(QProcess::nullDevice());
    reader.start(program, arguments); // standard input: a pipe left open
    if (!reader.waitForStarted(EndMs))
        return {QStringLiteral("%1 did not start").arg(program)};
    const qint64 startNs = nowNs();
    const qint64 startBytes = flood.bytes();
    if (!endsByItself) {
        QThread::msleep(RunSeconds * 1000);
        reader.terminate();
    }
    const bool ended = reader.waitForFinished(RunSeconds * 1000 + EndMs);
    const qint64 endNs = nowNs();
    const qint64 bytes = flood.bytes() - startBytes;
    flood.stop();
    if (!ended) {
        reader.kill();
        reader.waitForFinished(EndMs);
        return {QStringLiteral("%1 did not end").arg(program)};
    }
    const double megabytes = bytes / 1e6;
    if (megabytes <= 0)
        return {QStringLiteral("%1 read nothing").arg(program)};
    return {{}, megabytes / ((endNs - startNs) / 1e9), (childrenCpuSeconds() - cpuBefore) / megabytes};
}

SReading monitor(const QByteArray &burst, const QString &view)
{
    return readFlood(burst, QStringLiteral(KESTRIX_MONITOR),
                     {view, QStringLiteral("--port"), QStringLiteral("%PORT%"), QStringLiteral("--baud"),
                      QStringLiteral("4000000"), QStringLiteral("--duration"), QString::number(RunSeconds)},
                     true);
}

SReading picocom(const QByteArray &burst, bool allHex)
{
    QStringList arguments {QStringLiteral("--quiet"), QStringLiteral("--baud"), QStringLiteral("4000000")};
    if (allHex)
        arguments << QStringLiteral("--imap") << QStringLiteral("spchex,tabhex,crhex,lfhex,8bithex,nrmhex");
    arguments << QStringLiteral("%PORT%");
    // In a session of its own: on SIGTERM picocom signals its whole process
    // group, which would otherwise be the benchmark's.
    return readFlood(burst, QStringLiteral("setsid"), QStringList {QStringLiteral("picocom")} + arguments, false);
}

void add(Samples &rate, Samples &cost, const SReading &reading, int run)
{
    if (!reading.failure.isEmpty()) {
        rate.fail(QStringLiteral("run %1: %2").arg(run + 1).arg(reading.failure));
        cost.fail(QStringLiteral("run %1: %2").arg(run + 1).arg(reading.failure));
        return;
    }
    rate.add(reading.megabytesPerSecond);
    cost.add(reading.cpuSecondsPerMegabyte * 1e3);
}

// A view of the monitor against picocom's: its rate on the flooded line and
// its CPU per MB, each against the peer's.
struct SViewRows
{
    QString monitor; // how it is run and on what, "monitor --quiet, random bytes"
    QString peer; // what picocom does
    Samples rate, cost, peerRate, peerCost;
};

void addRows(Table &table, const SViewRows &view)
{
    table.add({QStringLiteral("14"),
               QStringLiteral("%1 on a flooded pseudo-terminal").arg(view.monitor),
               QStringLiteral("MB/s"),
               view.rate,
               view.peer,
               view.peerRate,
               {}});
    table.add({QStringLiteral("14"),
               QStringLiteral("%1, CPU per MB").arg(view.monitor),
               QStringLiteral("ms CPU/MB"),
               view.cost,
               view.peer,
               view.peerCost,
               {}});
}

} // namespace

void picocomComparison(Table &table, const Config &config)
{
    for (const bool randomBytes : {false, true}) {
        const QByteArray burst = floodBurst(randomBytes);
        const QString input = randomBytes ? QStringLiteral("random bytes") : QStringLiteral("frames");
        SViewRows quiet {QStringLiteral("monitor --quiet, %1").arg(input), QStringLiteral("picocom"), {}, {}, {}, {}};
        SViewRows hex {QStringLiteral("monitor --hex, %1").arg(input),
                       QStringLiteral("picocom printing every byte as hex"),
                       {},
                       {},
                       {},
                       {}};
        for (int run = 0; run < config.runs; ++run) {
            add(quiet.rate, quiet.cost, monitor(burst, QStringLiteral("--quiet")), run);
            add(quiet.peerRate, quiet.peerCost, picocom(burst, false), run);
            add(hex.rate, hex.cost, monitor(burst, QStringLiteral("--hex")), run);
            add(hex.peerRate, hex.peerCost, picocom(burst, true), run);
        }
        addRows(table, quiet);
        addRows(table, hex);
    }
}

} // namespace Bench
