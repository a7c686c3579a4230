// SPDX-License-Identifier: MIT
// Row 6: what tools cost while nothing happens, in CPU time from getrusage.
#include "rows.h"

#include "cptydevice.h"
#include "tool/cmyserialport.h"

#include <QThread>

#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace Bench {

namespace {

constexpr int WorkersPerTool = 3;
constexpr int WakeUpsPerSecond = 100; // a pause of 10 ms after every pass
constexpr int SettleMs = 200; // lets every thread reach its idle rhythm first

// Percent of one core per unit over the next seconds, with the calling
// thread asleep meanwhile.
double cpuPercentPerUnit(int units, int seconds)
{
    QThread::msleep(SettleMs);
    const double cpuBefore = processCpuSeconds();
    const qint64 startNs = nowNs();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = (nowNs() - startNs) / 1e9;
    return 100.0 * cpu / wall / units;
}

Outcome idleTools(int count, int seconds, bool openPorts)
{
    std::vector<std::unique_ptr<CPtyDevice>> devices;
    std::vector<std::unique_ptr<CMySerialPort>> tools;
    for (int i = 0; i < count; ++i) {
        tools.push_back(std::make_unique<CMySerialPort>());
        if (!openPorts)
            continue;
        devices.push_back(std::make_unique<CPtyDevice>());
        if (!devices.back()->isValid())
            return Outcome::failed(devices.back()->errorString());
        if (!tools.back()->openPort(devices.back()->portName(), QStringLiteral("115200")))
            return Outcome::failed(QStringLiteral("openPort failed for tool %1").arg(i + 1));
    }
    return Outcome::of(cpuPercentPerUnit(count, seconds));
}

// The floor of the design: as many threads as the tools have workers, each
// doing nothing but the workers' pause, reported per tool.
Outcome sleepLoops(int tools, int seconds)
{
    std::atomic<bool> stop {false};
    std::vector<std::thread> threads;
    for (int i = 0; i < tools * WorkersPerTool; ++i) {
        threads.emplace_back([&stop] {
            while (!stop)
                QThread::msleep(10);
        });
    }
    const double percent = cpuPercentPerUnit(tools, seconds);
    stop = true;
    for (std::thread &thread : threads)
        thread.join();
    return Outcome::of(percent);
}

} // namespace

void idleCost(Table &table, const Config &config)
{
    Samples closed, open, floor;
    for (int run = 0; run < config.runs; ++run) {
        record(closed, idleTools(config.idleTools, config.idleSeconds, false), run);
        record(open, idleTools(config.idleTools, config.idleSeconds, true), run);
        record(floor, sleepLoops(config.idleTools, config.idleSeconds), run);
    }
    const QString floorName = QStringLiteral("%1 empty msleep(10) loops per tool").arg(WorkersPerTool);
    // Each worker wakes about 100 times a second: what one wake-up costs.
    const auto perWakeUpUs = [](const Samples &percent) {
        return percent.median() / 100 * 1e6 / (WorkersPerTool * WakeUpsPerSecond);
    };
    const QString limit = QStringLiteral("the goal is at most 0.05 % of a core per tool; one wake-up of a worker costs "
                                         "%1 us of CPU, one of an empty msleep(10) loop %2 us")
                              .arg(perWakeUpUs(closed), 0, 'f', 1)
                              .arg(perWakeUpUs(floor), 0, 'f', 1);
    table.add({QStringLiteral("6"),
               QStringLiteral("idle, %1 tools, port closed, %2 s").arg(config.idleTools).arg(config.idleSeconds),
               QStringLiteral("% core/tool"), closed, floorName, floor, limit});
    table.add(
        {QStringLiteral("6"),
         QStringLiteral("idle, %1 tools, port open, no traffic, %2 s").arg(config.idleTools).arg(config.idleSeconds),
         QStringLiteral("% core/tool"),
         open,
         floorName,
         floor,
         {}});
}

} // namespace Bench
