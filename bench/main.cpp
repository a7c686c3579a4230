// SPDX-License-Identifier: MIT
// The benchmark harness: measures the receive, send, scan, parse and idle
// figures of the library, the scope's intake, redraw and idle cost, and the
// monitor end to end, publishing to an MQTT broker, recording a capture and
// replaying one, network ports through ser2net, against baselines measured in the same run, prints one
// table and writes it as JSON.
//
//   kestrix-bench [--quick] [--rows 1,2,...] [--json FILE]
#include "capturerows.h"
#include "monitorrow.h"
#include "mqttrow.h"
#include "networkrow.h"
#include "picocomrow.h"
#include "rows.h"
#include "scoperows.h"
#include "table.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>

int main(int argc, char *argv[])
{
    // The tool's port runs its I/O thread only under an application object;
    // the scope's rows draw widgets, offscreen unless a platform is named.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Kestrix benchmarks"));
    options.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"),
                                   QStringLiteral("Small sizes and few runs, for a quick look."));
    const QCommandLineOption rows(QStringLiteral("rows"), QStringLiteral("Only these rows, e.g. 1,4."),
                                  QStringLiteral("list"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Write the table as JSON to this file."),
                                  QStringLiteral("file"));
    options.addOptions({quick, rows, json});
    options.process(app);

    const Bench::Config config = options.isSet(quick) ? Bench::Config::quick() : Bench::Config();
    const QStringList selected = options.value(rows).split(QLatin1Char(','), Qt::SkipEmptyParts);

    struct Row
    {
        const char *number;
        const char *title;
        std::function<void(Bench::Table &, const Bench::Config &)> measure;
    };
    const Row all[] = {
        {"1", "receive throughput", Bench::receiveThroughput},
        {"2", "latency", Bench::receiveLatency},
        {"3", "send throughput", Bench::sendThroughput},
        {"4", "scan cost", Bench::scanCost},
        {"5", "packet parsing", Bench::packetParsing},
        {"6", "idle cost", Bench::idleCost},
        {"7", "scope intake", Bench::scopeIntake},
        {"8", "scope redraw", Bench::scopeRedraw},
        {"9", "monitor end to end", Bench::monitorThroughput},
        {"10", "monitor publishing to an MQTT broker", Bench::mqttThroughput},
        {"11", "scope idle cost", Bench::scopeIdle},
        {"12", "capture of a flood", Bench::captureThroughput},
        {"13", "replay timing", Bench::replayTiming},
        {"14", "monitor against picocom and tio", Bench::picocomComparison},
        {"15", "network ports", Bench::networkPorts},
    };

    Bench::Table table;
    QElapsedTimer total;
    total.start();
    for (const Row &row : all) {
        if (!selected.isEmpty() && !selected.contains(QLatin1String(row.number)))
            continue;
        std::fprintf(stderr, "row %s: %s...\n", row.number, row.title);
        QElapsedTimer timer;
        timer.start();
        row.measure(table, config);
        std::fprintf(stderr, "row %s: %.1f s\n", row.number, timer.elapsed() / 1000.0);
    }

    std::printf("Kestrix benchmarks: %d runs of each figure, median [min-max]; ratio = kestrix / baseline "
                "(medians)\n\n%s",
                config.runs, qPrintable(table.text()));
    std::printf("\ntotal %.0f s\n", total.elapsed() / 1000.0);
    if (options.isSet(json) && !table.writeJson(options.value(json), config)) {
        std::fprintf(stderr, "kestrix-bench: cannot write %s\n", qPrintable(options.value(json)));
        return 1;
    }
    return table.anyFailed() ? 1 : 0;
}
