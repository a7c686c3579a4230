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
#include <QRandomGenerator>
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

// What the device floods the line with.
struct SStream
{
    QString name;
    QByteArray burst;
    int itemSize;
};

SStream frames()
{
    return {QStringLiteral("frames"), Flooder::frameBurst(), DeviceWire::FrameSize};
}

SStream randomBytes()
{
    QByteArray burst(1 << 16, Qt::Uninitialized);
    QRandomGenerator random(14);
    for (char &byte : burst)
        byte = static_cast<char>(random.bounded(256));
    return {QStringLiteral("random bytes"), burst, 1};
}

// program reads the flooded port for RunSeconds; "%PORT%" in its arguments
// is the port. The monitor ends by itself (--duration), the others are ended.
SReading readFlood(const SStream &stream, const QString &program, QStringList arguments, bool endsByItself)
{
    CPtyDevice device;
    if (!device.isValid())
        return {device.errorString()};
    arguments.replaceInStrings(QStringLiteral("%PORT%"), device.portName());
    Flooder flood(device, stream.burst, stream.itemSize);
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

SReading monitor(const SStream &stream, const QString &view)
{
    return readFlood(stream, QStringLiteral(KESTRIX_MONITOR),
                     {view, QStringLiteral("--port"), QStringLiteral("%PORT%"), QStringLiteral("--baud"),
                      QStringLiteral("4000000"), QStringLiteral("--duration"), QString::number(RunSeconds)},
                     true);
}

// Each in a session of its own: on SIGTERM picocom signals its whole process
// group, which would otherwise be the benchmark's.
SReading picocom(const SStream &stream, bool allHex)
{
    QStringList arguments {QStringLiteral("picocom"), QStringLiteral("--quiet"), QStringLiteral("--baud"),
                           QStringLiteral("4000000")};
    if (allHex)
        arguments << QStringLiteral("--imap") << QStringLiteral("spchex,tabhex,crhex,lfhex,8bithex,nrmhex");
    arguments << QStringLiteral("%PORT%");
    return readFlood(stream, QStringLiteral("setsid"), arguments, false);
}

// tio with standard input no terminal: its non-interactive mode, every byte
// to standard output as it came.
SReading tio(const SStream &stream)
{
    return readFlood(stream, QStringLiteral("setsid"),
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
    QString monitor; // how it is run, "monitor --quiet"
    QString ratePeer; // whose rate it is set against
    QString costPeer; // whose CPU per MB
    Samples rate, cost, peerRate, peerCost;
};

void addRows(Table &table, const SViewRows &view)
{
    table.add({QStringLiteral("14"),
               QStringLiteral("%1, flooded pseudo-terminal").arg(view.monitor),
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
    const SStream frameStream = frames();
    const SStream noise = randomBytes();
    SViewRows
        quiet {QStringLiteral("monitor --quiet"), QStringLiteral("picocom"), QStringLiteral("picocom"), {}, {}, {}, {}};
    // What the data path alone costs on noise, beside the views of text on it.
    SViewRows quietNoise {QStringLiteral("monitor --quiet, random bytes"),
                          QStringLiteral("picocom"),
                          QStringLiteral("picocom"),
                          {},
                          {},
                          {},
                          {}};
    SViewRows hex {QStringLiteral("monitor --hex"),
                   QStringLiteral("picocom printing every byte as hex"),
                   QStringLiteral("picocom printing every byte as hex"),
                   {},
                   {},
                   {},
                   {}};
    // The views of text on each stream, against tio's rate and picocom's cost.
    struct STextView
    {
        const SStream &stream;
        QString view;
        SViewRows rows;
    };
    QVector<STextView> texts;
    for (const SStream *stream : {&frameStream, &noise}) {
        for (const QString &view : {QStringLiteral("--text"), QStringLiteral("--terminal")}) {
            texts.append({*stream,
                          view,
                          {QStringLiteral("monitor %1, %2").arg(view, stream->name),
                           QStringLiteral("tio"),
                           QStringLiteral("picocom"),
                           {},
                           {},
                           {},
                           {}}});
        }
    }
    for (int run = 0; run < config.runs; ++run) {
        const SReading quietRun = monitor(frameStream, QStringLiteral("--quiet"));
        add(quiet.rate, quietRun, run, false);
        add(quiet.cost, quietRun, run, true);
        const SReading plain = picocom(frameStream, false);
        add(quiet.peerRate, plain, run, false);
        add(quiet.peerCost, plain, run, true);
        const SReading hexRun = monitor(frameStream, QStringLiteral("--hex"));
        add(hex.rate, hexRun, run, false);
        add(hex.cost, hexRun, run, true);
        const SReading allHex = picocom(frameStream, true);
        add(hex.peerRate, allHex, run, false);
        add(hex.peerCost, allHex, run, true);
        // tio and picocom once a stream and a run, for both views of it.
        for (const SStream *stream : {&frameStream, &noise}) {
            const SReading tioRun = tio(*stream);
            const SReading picocomRun = stream == &frameStream ? plain : picocom(*stream, false);
            if (stream == &noise) {
                const SReading quietRun = monitor(noise, QStringLiteral("--quiet"));
                add(quietNoise.rate, quietRun, run, false);
                add(quietNoise.cost, quietRun, run, true);
                add(quietNoise.peerRate, picocomRun, run, false);
                add(quietNoise.peerCost, picocomRun, run, true);
            }
            for (STextView &text : texts) {
                if (&text.stream != stream)
                    continue;
                const SReading ours = monitor(*stream, text.view);
                add(text.rows.rate, ours, run, false);
                add(text.rows.cost, ours, run, true);
                add(text.rows.peerRate, tioRun, run, false);
                add(text.rows.peerCost, picocomRun, run, true);
            }
        }
    }
    addRows(table, quiet);
    addRows(table, hex);
    addRows(table, quietNoise);
    for (const STextView &text : texts)
        addRows(table, text.rows);
}

} // namespace Bench
