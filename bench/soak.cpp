// kestrix-soak MINUTES: a device floods a tool with valid frames at the full
// rate of a pseudo-terminal for MINUTES; at the end every frame sent must
// have reached the host's frame callback, and the process's resident memory
// must not have grown after the first minute.
#include "cptydevice.h"
#include "flooder.h"
#include "interface/kestrix.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

class FrameCount
{
public:
    std::atomic<qint64> frames {0};
    void onFrame(SComFrame) { ++frames; }
};

qint64 residentBytes()
{
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    long pages = 0;
    long resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? qint64(resident) * ::sysconf(_SC_PAGESIZE) : -1;
}

double mib(qint64 bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    const double minutes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble(&ok) : 10.0;
    if ((argc > 1 && !ok) || minutes <= 0) {
        std::fprintf(stderr, "usage: kestrix-soak [minutes]\n");
        return 2;
    }

    CPtyDevice device;
    if (!device.isValid()) {
        std::fprintf(stderr, "kestrix-soak: no pseudo-terminal: %s\n", qPrintable(device.errorString()));
        return 1;
    }
    IKestrix *tool = SerialPortCreate();
    FrameCount count;
    tool->m_frameCallBack.Bind(&count, &FrameCount::onFrame);
    std::atomic<int> lastRecvNum {0};
    QObject::connect(
        tool, &IKestrix::recvNum, tool, [&lastRecvNum](int n) { lastRecvNum = n; }, Qt::DirectConnection);
    if (!tool->openPort(device.portName(), QStringLiteral("115200"))) {
        std::fprintf(stderr, "kestrix-soak: cannot open %s\n", qPrintable(device.portName()));
        return 1;
    }

    // The device writes valid frames as fast as the line takes them and
    // counts exactly what reached the line.
    Flooder flood(device);

    // Memory is compared between the first minute and the last: the receive
    // buffer's backlog makes it swing, but a leak makes it climb. (Runs
    // shorter than two minutes compare their halves.)
    const qint64 totalMs = static_cast<qint64>(minutes * 60000.0);
    const qint64 windowMs = qMin<qint64>(60000, totalMs / 2);
    QElapsedTimer clock;
    clock.start();
    qint64 firstWindowPeak = 0;
    qint64 lastWindowPeak = 0;
    while (clock.elapsed() < totalMs) {
        QThread::msleep(1000);
        const qint64 resident = residentBytes();
        if (clock.elapsed() <= windowMs)
            firstWindowPeak = qMax(firstWindowPeak, resident);
        if (clock.elapsed() >= totalMs - windowMs)
            lastWindowPeak = qMax(lastWindowPeak, resident);
        std::printf("%6.0f s  sent %lld  received %lld  resident %.1f MiB\n", clock.elapsed() / 1000.0,
                    static_cast<long long>(flood.frames()), static_cast<long long>(count.frames.load()), mib(resident));
        std::fflush(stdout);
    }
    flood.stop();
    const qint64 sent = flood.frames();

    // Whatever is still on its way is delivered within a few passes.
    QElapsedTimer drain;
    drain.start();
    while (count.frames < sent && drain.elapsed() < 30000)
        QThread::msleep(10);

    const qint64 residentAtEnd = residentBytes();
    // recvNum is a 32-bit count: past 2^31 frames it wraps, and agrees with
    // the frames sent modulo 2^32.
    const bool countAgrees = static_cast<quint32>(lastRecvNum.load()) == static_cast<quint32>(sent);
    const bool allDelivered = count.frames == sent && countAgrees;
    // A little slack for the allocator and the backlog's swings.
    const bool memoryFlat = lastWindowPeak <= firstWindowPeak + firstWindowPeak / 10 + 4 * 1024 * 1024;
    std::printf("frames: sent %lld, received %lld, recvNum %d: %s\n", static_cast<long long>(sent),
                static_cast<long long>(count.frames.load()), lastRecvNum.load(), allDelivered ? "none lost" : "LOST");
    std::printf("resident memory: at most %.1f MiB in the first %.0f s, at most %.1f MiB in the last, %.1f MiB at "
                "the end: %s\n",
                mib(firstWindowPeak), windowMs / 1000.0, mib(lastWindowPeak), mib(residentAtEnd),
                memoryFlat ? "not grown" : "GREW");

    tool->closePort();
    SerialPortDelete(tool);
    return allDelivered && memoryFlat ? 0 : 1;
}
