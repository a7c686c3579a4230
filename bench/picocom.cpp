// SPDX-License-Identifier: MIT
// Row 14: the monitor against the serial terminals picocom and tio, each
// reading the same kind of flooded pseudo-terminal: a device writing valid
// frames, or random bytes, as fast as the line takes. The rate is what the
// line took while the reader ran, its cost the reader's CPU time (getrusage
// of the children) per MB of it. Every reader's output goes to /dev/null.
//
// The monitor's quiet and hex views are set against picocom as it is and
// picocom printing every byte as hex. Its two views of text, --text (lines,
// the rest escaped) and --terminal (the device's terminal), are set against
// tio's rate and picocom's CPU per MB: a terminal that keeps up with the
// faster of the two at the cost of the cheaper.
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
// arguments is the port. The monitor ends by itself (--duration), picocom
// and tio are ended.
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

// Each in a session of its own: on SIGTERM picocom signals its whole process
// group, which would otherwise be the benchmark's.
SReading picocom(const QByteArray &burst, bool allHex)
{
    QStringList arguments {QStringLiteral("picocom"), QStringLiteral("--quiet"), QStringLiteral("--baud"),
                           QStringLiteral("4000000")};
    if (allHex)
        arguments << QStringLiteral("--imap") << QStringLiteral("spchex,tabhex,crhex,lfhex,8bithex,nrmhex");
    arguments << QStringLiteral("%PORT%");
    return readFlood(burst, QStringLiteral("setsid"), arguments, false);
}

// tio with standard input no terminal: its non-interactive mode, every byte
// to standard output as it came.
SReading tio(const QByteArray &burst)
{
    return readFlood(burst, QStringLiteral("setsid"),
                     {QStringLiteral("tio"), QStringLiteral("--baudrate"), QStringLiteral("4000000"),
                      QStringLiteral("%PORT%")},
                     false);
}

void add(Samples &samples, const SReading &reading, int run, bool cost)
{
    if (!reading.failure.isEmpty())
        samples.fail(QStringLiteral("run %1: %2").arg(run + 1).arg(reading.failure));
    else
        samples.add(cost ? reading.cpuSecondsPerMegabyte * 1e3 : reading.megabytesPerSecond);
}

// A view of the monitor on one stream: its rate against a peer's, and its
// CPU per MB against a peer's (the same one, or the cheaper one).
struct SViewRows
{
    QString monitor; // how it is run and on what, "monitor --quiet, random bytes"
    QString ratePeer; // whose rate it is set against
    QString costPeer; // whose CPU per MB
    Samples rate, cost, peerRate, peerCost;

    void add(const SReading &ours, const SReading &ratePeerReading, const SReading &costPeerReading, int run)
    {
        Bench::add(rate, ours, run, false);
        Bench::add(cost, ours, run, true);
        Bench::add(peerRate, ratePeerReading, run, false);
        Bench::add(peerCost, costPeerReading, run, true);
    }
};

void addRows(Table &table, const SViewRows &view)
{
    table.add({QStringLiteral("14"),
               QStringLiteral("%1 on a flooded pseudo-terminal").arg(view.monitor),
               QStringLiteral("MB/s"),
               view.rate,
               view.ratePeer,
               view.peerRate,
               {}});
    table.add({QStringLiteral("14"),
               QStringLiteral("%1, CPU per MB").arg(view.monitor),
               QStringLiteral("ms CPU/MB"),
               view.cost,
               view.costPeer,
               view.peerCost,
               {}});
}

} // namespace

void picocomComparison(Table &table, const Config &config)
{
    for (const bool randomBytes : {false, true}) {
        const QByteArray burst = floodBurst(randomBytes);
        const QString input = randomBytes ? QStringLiteral("random bytes") : QStringLiteral("frames");
        const QString picocomName = QStringLiteral("picocom");
        const QString allHexName = QStringLiteral("picocom printing every byte as hex");
        const QString tioName = QStringLiteral("tio");
        const auto view = [&input](const char *how) { return QStringLiteral("monitor %1, %2").arg(how, input); };
        SViewRows quiet {view("--quiet"), picocomName, picocomName, {}, {}, {}, {}};
        SViewRows hex {view("--hex"), allHexName, allHexName, {}, {}, {}, {}};
        SViewRows text {view("--text"), tioName, picocomName, {}, {}, {}, {}};
        SViewRows terminal {view("--terminal"), tioName, picocomName, {}, {}, {}, {}};
        for (int run = 0; run < config.runs; ++run) {
            const SReading plain = picocom(burst, false);
            quiet.add(monitor(burst, QStringLiteral("--quiet")), plain, plain, run);
            const SReading allHex = picocom(burst, true);
            hex.add(monitor(burst, QStringLiteral("--hex")), allHex, allHex, run);
            const SReading tioRun = tio(burst);
            text.add(monitor(burst, QStringLiteral("--text")), tioRun, plain, run);
            terminal.add(monitor(burst, QStringLiteral("--terminal")), tioRun, plain, run);
        }
        for (const SViewRows *rows : {&quiet, &hex, &text, &terminal})
            addRows(table, *rows);
    }
}

} // namespace Bench
