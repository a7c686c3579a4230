// SPDX-License-Identifier: MIT
#ifndef BENCH_SMONITORRUN_H
#define BENCH_SMONITORRUN_H

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace Bench {

// How long a monitor may take beyond its own --duration to start and end.
constexpr int MonitorStartAndEndMs = 60000;

// One run of kestrix-monitor as a user runs it, with --json and the quiet
// view: its JSON summary and its CPU.
struct SMonitorRun
{
    QString failure; // empty unless it failed, did not end, or lost anything
    QJsonObject summary;
    double cpuPercent = 0; // of one core, over the run

    double seconds() const;
    double framesPerSecond() const;
};

// The monitor with --json --quiet and these arguments, waited for at most
// timeoutMs. A run that fails, gives no summary or loses frames, packets or
// bytes from the device has failed.
SMonitorRun runMonitor(const QStringList &arguments, int timeoutMs);

} // namespace Bench

#endif // BENCH_SMONITORRUN_H
