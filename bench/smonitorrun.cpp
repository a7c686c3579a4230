// SPDX-License-Identifier: MIT
#include "smonitorrun.h"

#include "measure.h"
#include "monitorrun.h"

namespace Bench {

double SMonitorRun::seconds() const
{
    // Gives 0 when the summary is empty or lacks the key.
    return summary.value(QStringLiteral("seconds")).toDouble();
}

double SMonitorRun::framesPerSecond() const
{
    // With an empty summary this is 0 / 0, which is not a number, so look at failure before using
    // the rate.
    return summary.value(QStringLiteral("framesIn")).toDouble() / seconds();
}

SMonitorRun runMonitor(const QStringList &arguments, int timeoutMs)
{
    SMonitorRun run;
    // Taken before the monitor starts, so that the difference leaves out the CPU of children that
    // ran earlier.
    const double cpuBefore = childrenCpuSeconds();
    const qint64 startNs = nowNs();
    MonitorRun monitor(QStringList {"--json", "--quiet"} + arguments);
    // On this path the summary stays empty and cpuPercent stays 0.
    if (!monitor.finish(timeoutMs)) {
        run.failure =
            monitor.crashed() ? QStringLiteral("the monitor crashed") : QStringLiteral("the monitor did not end");
        return run;
    }
    // For example, 3 s of CPU over 10 s of wall time gives 30. It can pass 100 when several
    // threads run at once.
    run.cpuPercent = 100.0 * (childrenCpuSeconds() - cpuBefore) / ((nowNs() - startNs) / 1e9);
    run.summary = summaryOf(monitor.events());
    if (monitor.exitCode() != 0 || run.summary.value(QStringLiteral("event")).toString() != QLatin1String("summary")) {
        run.failure = QStringLiteral("the monitor failed: %1").arg(monitor.errors());
        return run;
    }
    // A missing object or key reads as 0 and so counts as nothing lost. Otherwise the first
    // nonzero kind is named, and the summary and CPU figure stay filled in beside the failure.
    const QJsonObject lost = run.summary.value(QStringLiteral("lost")).toObject();
    for (const QString &what : {QStringLiteral("frames"), QStringLiteral("packets"), QStringLiteral("bytes")}) {
        if (lost.value(what).toInt() != 0) {
            run.failure = QStringLiteral("the monitor lost %1 %2").arg(lost.value(what).toInt()).arg(what);
            break;
        }
    }
    return run;
}

} // namespace Bench
