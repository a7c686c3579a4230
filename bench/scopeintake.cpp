// SPDX-License-Identifier: MIT
// Row 7: the scope's intake. A device sends as fast as the line takes: the
// simulated device with its mix of frames, packets and noise, and a flood of
// valid frames written in bulk, the most the line carries. The clock stops
// when the last frame is in the plot's history. The baseline is the library
// alone on the same device: the frame callback counting.
#include "rows.h"
#include "scoperows.h"

#include "cscopewindow.h"
#include "csimulateddevice.h"
#include "flooder.h"

#include <kestrix/kestrix.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLibrary>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <functional>

namespace Bench {

namespace {

constexpr int IntakeFrames = 400000;
constexpr int FloodFrames = 4000000;
constexpr int IntakeTimeoutMs = 120000;

CSimulatedDevice::Settings fullRate()
{
    CSimulatedDevice::Settings settings;
    settings.framesPerSecond = 0;
    settings.splitPauseMs = 0; // split frames still go in two writes, without the pause
    settings.frameLimit = IntakeFrames;
    return settings;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Runs this thread's event loop until done() holds; false on the timeout.
bool runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(IntakeTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

struct IntakeRun
{
    Outcome framesPerSecond;
    Outcome cpuPercent; // of one core: the GUI thread for the scope, the whole process for the library
    qint64 thinned = 0; // frames the scope's inbox dropped while its GUI thread was behind
};

IntakeRun failed(const QString &why)
{
    return {Outcome::failed(why), Outcome::failed(why)};
}

// The device: the simulated one, or a pseudo-terminal a Flooder writes to.
class Source
{
public:
    explicit Source(bool flood)
    {
        if (flood)
            m_pty = std::make_unique<CPtyDevice>();
        else
            m_simulated = std::make_unique<CSimulatedDevice>(fullRate());
    }

    bool isValid() const { return m_pty ? m_pty->isValid() : m_simulated->isValid(); }
    QString errorString() const { return m_pty ? m_pty->errorString() : m_simulated->errorString(); }
    QString portName() const { return m_pty ? m_pty->portName() : m_simulated->portName(); }
    void start()
    {
        if (m_pty)
            m_flooder = std::make_unique<Flooder>(*m_pty, FloodFrames);
        else
            m_simulated->start();
    }
    bool finished() const { return m_pty ? m_flooder && m_flooder->done() : m_simulated->streamFinished(); }
    qint64 framesSent() const
    {
        return m_pty ? (m_flooder ? m_flooder->frames() : 0) : m_simulated->counts().goodFramesSent();
    }

private:
    std::unique_ptr<CSimulatedDevice> m_simulated;
    std::unique_ptr<CPtyDevice> m_pty;
    std::unique_ptr<Flooder> m_flooder;
};

IntakeRun scopeRun(bool flood)
{
    Source source(flood);
    if (!source.isValid())
        return failed(source.errorString());
    SScopeOptions options;
    options.libraryPath = QStringLiteral(KESTRIX_LIBRARY_FILE);
    options.portName = source.portName();
    options.historyFrames = (flood ? FloodFrames : IntakeFrames) + 1;
    options.settingsPath = QStringLiteral("/dev/null");
    CScopeWindow window(options);
    window.resize(1400, 900);
    // Shown and painted once before the device starts, as a user opens a port.
    showExposed(window);

    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = threadCpuSeconds();
    QString error;
    if (!window.start(&error))
        return failed(error);
    if (window.connection() != CScopeWindow::Connection::Open)
        return failed(QStringLiteral("the port did not open"));
    source.start();
    const auto arrived = [&] {
        const CKestrixHost::Counts &counts = window.host().counts();
        return source.finished() && window.history().appended() + counts.framesDropped >= source.framesSent();
    };
    const bool done = runUntil(arrived);
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = threadCpuSeconds() - cpuBefore;
    const qint64 frames = window.history().appended();
    const qint64 dropped = window.host().counts().framesDropped;
    window.closePort();
    if (!done)
        return failed(
            QStringLiteral("%1 of %2 frames reached the history").arg(frames + dropped).arg(source.framesSent()));
    // Thinned frames did not reach the history and are not in the rate.
    return {Outcome::of(frames / seconds / 1e3), Outcome::of(100.0 * cpu / seconds), dropped};
}

class FrameCount
{
public:
    void onFrame(SComFrame) { ++m_frames; }
    int frames() const { return m_frames; }

private:
    std::atomic<int> m_frames {0};
};

IntakeRun libraryRun(bool flood)
{
    QLibrary library(QStringLiteral(KESTRIX_LIBRARY_FILE));
    auto create = reinterpret_cast<SerialPortCreateFunction>(library.resolve("SerialPortCreate"));
    auto destroy = reinterpret_cast<SerialPortDeleteFunction>(library.resolve("SerialPortDelete"));
    if (!create || !destroy)
        return failed(library.errorString());
    Source source(flood);
    if (!source.isValid())
        return failed(source.errorString());
    FrameCount count;
    IKestrix *tool = create();
    tool->m_frameCallBack.Bind(&count, &FrameCount::onFrame);

    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = processCpuSeconds();
    if (!tool->openPort(source.portName(), QStringLiteral("115200"))) {
        destroy(tool);
        return failed(QStringLiteral("openPort failed"));
    }
    source.start();
    const bool arrived = runUntil([&] { return source.finished() && count.frames() >= source.framesSent(); });
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = processCpuSeconds() - cpuBefore;
    destroy(tool);
    if (!arrived)
        return failed(QStringLiteral("%1 of %2 frames arrived").arg(count.frames()).arg(source.framesSent()));
    return {Outcome::of(count.frames() / seconds / 1e3), Outcome::of(100.0 * cpu / seconds)};
}

} // namespace

void scopeIntake(Table &table, const Config &config)
{
    for (bool flood : {false, true}) {
        Samples scopeRate, scopeCpu, libraryRate, libraryCpu;
        QStringList thinned;
        for (int run = 0; run < config.runs; ++run) {
            const IntakeRun scope = scopeRun(flood);
            if (scope.thinned > 0)
                thinned.append(QStringLiteral("run %1: %2").arg(run + 1).arg(scope.thinned));
            record(scopeRate, scope.framesPerSecond, run);
            record(scopeCpu, scope.cpuPercent, run);
            const IntakeRun library = libraryRun(flood);
            record(libraryRate, library.framesPerSecond, run);
            record(libraryCpu, library.cpuPercent, run);
        }
        const QString what =
            flood ? QStringLiteral("scope intake, a flood of %1 M valid frames").arg(FloodFrames / 1000000)
                  : QStringLiteral("scope intake, simulated device at full rate, %1 k frames").arg(IntakeFrames / 1000);
        const QString note = thinned.isEmpty()
                                 ? QStringLiteral("no frame thinned out in any run")
                                 : QStringLiteral("frames thinned out while the GUI thread was behind, %1")
                                       .arg(thinned.join(QStringLiteral(", ")));
        table.add({QStringLiteral("7"), what, QStringLiteral("k frames/s"), scopeRate,
                   QStringLiteral("the library alone (frame callback)"), libraryRate, note});
        table.add(
            {QStringLiteral("7"),
             flood ? QStringLiteral("scope GUI thread, flood") : QStringLiteral("scope GUI thread, simulated device"),
             QStringLiteral("% core"),
             scopeCpu,
             QStringLiteral("the library alone: whole process"),
             libraryCpu,
             {}});
    }
}

} // namespace Bench
