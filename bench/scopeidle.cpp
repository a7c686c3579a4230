// SPDX-License-Identifier: MIT
// Row 11: what the scope costs while little happens, in CPU time of the
// whole process from getrusage: the window shown with its port closed, and
// on the simulated device at its default 25 frames a second. The baseline is
// the library alone in the same state, run for run: a tool with its port
// closed (its three workers wake 100 times a second each), and a tool
// reading the same simulated device, its frame callback counting.
#include "rows.h"
#include "scoperows.h"

#include "cportbar.h"
#include "cscopeplot.h"
#include "cscopewindow.h"
#include "csimulateddevice.h"

#include <kestrix/kestrix.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLibrary>
#include <QTimer>

#include <atomic>

namespace Bench {

namespace {

constexpr int SettleMs = 500; // the window painted, the device's first frames in
const QString ClosedPort = QStringLiteral("/nonexistent/ttyKESTRIX");

struct IdleRun
{
    Outcome cpuPercent;
    double replotsPerSecond = 0;
};

// Percent of one core that this process used over the next `seconds`,
// with this thread's event loop running meanwhile.
double cpuPercentOver(int seconds)
{
    QEventLoop settle;
    QTimer::singleShot(SettleMs, &settle, &QEventLoop::quit);
    settle.exec();
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * (processCpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);
}

// The window as a user has it: shown, on a closed port or on the simulated
// device at its default rate.
IdleRun scopeRun(bool simulated, int seconds)
{
    SScopeOptions options;
    options.libraryPath = QStringLiteral(KESTRIX_LIBRARY_FILE);
    options.portName = simulated ? QString() : ClosedPort;
    options.settingsPath = QStringLiteral("/dev/null");
    CScopeWindow window(options);
    // A port that is not there stays closed: with Reconnect it would be
    // waited for, which the watch of its path costs a little more.
    window.portBar()->setReconnect(false);
    window.resize(1400, 900);
    if (!showExposed(window))
        return {Outcome::failed(QStringLiteral("the window was never exposed"))};
    QString error;
    if (!window.start(&error))
        return {Outcome::failed(error)};
    const auto expected = simulated ? CScopeWindow::Connection::Open : CScopeWindow::Connection::Closed;
    if (window.connection() != expected)
        return {Outcome::failed(simulated ? QStringLiteral("the simulated device did not open")
                                          : QStringLiteral("a port that is not there opened"))};
    const int replotsBefore = window.plot()->replots();
    const double percent = cpuPercentOver(seconds);
    const double replots = (window.plot()->replots() - replotsBefore) / double(seconds);
    window.closePort();
    return {Outcome::of(percent), replots};
}

class FrameCount
{
public:
    void onFrame(SComFrame) { ++m_frames; }

private:
    std::atomic<int> m_frames {0};
};

Outcome libraryRun(bool simulated, int seconds)
{
    QLibrary library(QStringLiteral(KESTRIX_LIBRARY_FILE));
    auto create = reinterpret_cast<SerialPortCreateFunction>(library.resolve("SerialPortCreate"));
    auto destroy = reinterpret_cast<SerialPortDeleteFunction>(library.resolve("SerialPortDelete"));
    if (!create || !destroy)
        return Outcome::failed(library.errorString());
    CSimulatedDevice device; // 25 frames a second, as the scope's
    if (!device.isValid())
        return Outcome::failed(device.errorString());
    FrameCount count;
    IKestrix *tool = create();
    tool->m_frameCallBack.Bind(&count, &FrameCount::onFrame);
    if (simulated) {
        if (!tool->openPort(device.portName(), QStringLiteral("115200"))) {
            destroy(tool);
            return Outcome::failed(QStringLiteral("openPort failed"));
        }
        device.start();
    }
    const double percent = cpuPercentOver(seconds);
    destroy(tool);
    return Outcome::of(percent);
}

QString replotsText(const QVector<double> &perSecond)
{
    QStringList runs;
    for (double replots : perSecond)
        runs.append(QString::number(replots, 'f', 1));
    return runs.join(QStringLiteral(", "));
}

} // namespace

void scopeIdle(Table &table, const Config &config)
{
    for (bool simulated : {false, true}) {
        Samples scope, library;
        QVector<double> replots;
        for (int run = 0; run < config.runs; ++run) {
            const IdleRun ours = scopeRun(simulated, config.idleSeconds);
            record(scope, ours.cpuPercent, run);
            replots.append(ours.replotsPerSecond);
            record(library, libraryRun(simulated, config.idleSeconds), run);
        }
        const QString what =
            simulated ? QStringLiteral("scope idle, simulated device at 25 frames/s, %1 s").arg(config.idleSeconds)
                      : QStringLiteral("scope idle, port closed, %1 s").arg(config.idleSeconds);
        const QString goal = simulated ? QStringLiteral("goal: a few percent of a core")
                                       : QStringLiteral("goal: at most 0.5 % of a core");
        table.add({QStringLiteral("11"), what, QStringLiteral("% core"), scope,
                   simulated ? QStringLiteral("the library alone on the same device")
                             : QStringLiteral("the library alone, port closed"),
                   library,
                   QStringLiteral("%1; the plot replotted %2 times a second").arg(goal, replotsText(replots))});
    }
}

} // namespace Bench
