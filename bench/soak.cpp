// SPDX-License-Identifier: MIT
// kestrix-soak [MINUTES]: a device floods a tool with valid frames at the full
// rate of a pseudo-terminal for MINUTES (default 10). Once a second it prints
// the frames sent and received, the largest backlog of that second (bytes
// waiting in the tool's receive buffer and in its port), memory in use and
// resident memory. The flood pauses once, after the first window, to let the
// backlog drain: what memory is in use then is the level the end of the run
// is held to. It fails when a frame is lost, when memory in use has grown
// once the flood has drained at the end, or at once when a reading is beyond
// the bound the tool's caps promise (see SoakJudge).
//
// kestrix-soak MINUTES --keep-every N keeps one frame in N for good, a leak
// made on purpose: the soak must fail it.
#include "cptydevice.h"
#include "flooder.h"
#include "soakjudge.h"
#include "tool/cmyserialport.h"
#include "waituntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

class FrameCount
{
public:
    explicit FrameCount(qint64 keepEvery)
        : m_keepEvery(keepEvery)
    {
    }

    std::atomic<qint64> frames {0};

    // The scanner's thread.
    void onFrame(SComFrame frame)
    {
        const qint64 n = ++frames;
        if (m_keepEvery > 0 && n % m_keepEvery == 0)
            m_kept.push_back(std::make_unique<SComFrame>(frame));
    }

private:
    const qint64 m_keepEvery; // 0 keeps none
    std::vector<std::unique_ptr<SComFrame>> m_kept; // the scanner's thread
};

struct Options
{
    double minutes = 10.0;
    qint64 keepEvery = 0;

    bool parse(const QStringList &arguments)
    {
        bool ok = true;
        int at = 1;
        if (at < arguments.size() && !arguments.at(at).startsWith(QLatin1Char('-')))
            minutes = arguments.at(at++).toDouble(&ok);
        if (ok && at + 1 < arguments.size() && arguments.at(at) == QLatin1String("--keep-every")) {
            keepEvery = arguments.at(at + 1).toLongLong(&ok);
            ok = ok && keepEvery > 0;
            at += 2;
        }
        return ok && at == arguments.size() && minutes > 0;
    }
};

double mib(qint64 bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The tool on a pseudo-terminal and a device flooding it, sampled once a
// second.
class SoakRun
{
public:
    SoakRun(CPtyDevice &device, CMySerialPort &tool, FrameCount &count, SoakJudge &judge)
        : m_device(device)
        , m_tool(tool)
        , m_count(count)
        , m_judge(judge)
    {
        m_clock.start();
    }

    // Floods until untilMs since the start; false at the first reading beyond
    // the bound.
    bool floodUntil(qint64 untilMs)
    {
        m_flood = std::make_unique<Flooder>(m_device);
        qint64 nextLineMs = m_clock.elapsed() + LineMs;
        while (m_clock.elapsed() < untilMs) {
            nextLineMs = qMin(nextLineMs, untilMs);
            // The backlog comes and goes within a second: it is read often,
            // and each line shows the largest since the last.
            SoakBacklog largest;
            while (m_clock.elapsed() < nextLineMs) {
                QThread::msleep(BacklogReadMs);
                const SoakBacklog backlog = backlogNow();
                if (backlog.total() > largest.total())
                    largest = backlog;
                if (!m_judge.takeBacklog(m_clock.elapsed(), backlog))
                    return false;
            }
            const qint64 ms = m_clock.elapsed();
            const SoakMemory memory = SoakMemory::now();
            print(ms, largest, memory);
            if (!m_judge.takeMemory(ms, memory))
                return false;
            nextLineMs += LineMs;
        }
        return true;
    }

    // Ends the flood on a frame's boundary and waits until every frame sent
    // was delivered and no backlog is left; false when that does not come.
    bool drain()
    {
        const bool finished = m_flood->stopAtItemEnd();
        m_sentBefore += m_flood->frames();
        m_flood.reset();
        if (!finished)
            return false;
        return waitUntil([this] { return drained(); }, 30000, 10);
    }

    void stop()
    {
        if (m_flood)
            m_flood->stop();
    }

    qint64 sent() const { return m_sentBefore + (m_flood ? m_flood->frames() : 0); }

private:
    bool drained() { return m_count.frames == sent() && backlogNow().total() == 0; }

    SoakBacklog backlogNow()
    {
        SoakBacklog backlog;
        backlog.buffer = m_tool.receivedSize();
        backlog.port = m_tool.portBacklog();
        return backlog;
    }

    void print(qint64 ms, const SoakBacklog &largest, const SoakMemory &memory)
    {
        std::printf("%6.0f s  sent %lld  received %lld  backlog at most %.1f MiB (buffer %.1f, port %.1f)  "
                    "in use %.1f MiB  resident %.1f MiB\n",
                    ms / 1000.0, static_cast<long long>(sent()), static_cast<long long>(m_count.frames.load()),
                    mib(largest.total()), mib(largest.buffer), mib(largest.port), mib(memory.inUse),
                    mib(memory.resident));
        std::fflush(stdout);
    }

    static constexpr qint64 LineMs = 1000;
    static constexpr unsigned long BacklogReadMs = 10;

    CPtyDevice &m_device;
    CMySerialPort &m_tool;
    FrameCount &m_count;
    SoakJudge &m_judge;
    QElapsedTimer m_clock;
    std::unique_ptr<Flooder> m_flood; // the flood running now
    qint64 m_sentBefore = 0; // by the floods that ended
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!options.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "usage: kestrix-soak [minutes]\n");
        return 2;
    }

    CPtyDevice device;
    if (!device.isValid()) {
        std::fprintf(stderr, "kestrix-soak: no pseudo-terminal: %s\n", qPrintable(device.errorString()));
        return 1;
    }
    // Made before the tool, so that it outlives the tool's scanner.
    FrameCount count(options.keepEvery);
    CMySerialPort tool;
    tool.m_frameCallBack.Bind(&count, &FrameCount::onFrame);
    std::atomic<int> lastRecvNum {0};
    QObject::connect(
        &tool, &IKestrix::recvNum, &tool, [&lastRecvNum](int n) { lastRecvNum = n; }, Qt::DirectConnection);
    if (!tool.openPort(device.portName(), QStringLiteral("115200"))) {
        std::fprintf(stderr, "kestrix-soak: cannot open %s\n", qPrintable(device.portName()));
        return 1;
    }
    if (options.keepEvery > 0)
        std::printf("keeping one frame in %lld for good: a leak made on purpose\n",
                    static_cast<long long>(options.keepEvery));

    // The first window sets the level; the last is reported beside it. (Runs
    // shorter than two minutes use their halves.)
    const qint64 totalMs = static_cast<qint64>(options.minutes * 60000.0);
    const qint64 windowMs = qMin<qint64>(60000, totalMs / 2);
    SoakJudge judge(windowMs, totalMs - windowMs, SoakMemory::now());
    SoakRun run(device, tool, count, judge);

    bool withinBound = run.floodUntil(windowMs);
    bool drained = false;
    if (withinBound) {
        drained = run.drain();
        if (drained) {
            judge.takeFirstDrained(SoakMemory::now());
            std::printf("%s\n", qPrintable(judge.levelSummary()));
        }
    }
    if (withinBound && drained) {
        withinBound = run.floodUntil(totalMs);
        drained = withinBound && run.drain();
    }
    if (!withinBound) {
        std::printf("BEYOND THE BOUND: %s\n", qPrintable(judge.breach()));
        run.stop();
        tool.closePort();
        return 1;
    }
    const bool memoryFlat = drained && judge.takeDrained(SoakMemory::now());

    // recvNum is a 32-bit count: past 2^31 frames it wraps, and agrees with
    // the frames sent modulo 2^32.
    const qint64 sent = run.sent();
    const bool countAgrees = static_cast<quint32>(lastRecvNum.load()) == static_cast<quint32>(sent);
    const bool allDelivered = drained && count.frames == sent && countAgrees;
    std::printf("frames: sent %lld, received %lld, recvNum %d: %s\n", static_cast<long long>(sent),
                static_cast<long long>(count.frames.load()), lastRecvNum.load(), allDelivered ? "none lost" : "LOST");
    std::printf("%s\n", qPrintable(judge.backlogSummary()));
    std::printf("%s\n", qPrintable(judge.inUseSummary()));
    std::printf("%s\n", qPrintable(judge.residentSummary()));

    tool.closePort();
    return allDelivered && memoryFlat ? 0 : 1;
}
