// SPDX-License-Identifier: MIT
// Row 15: the tool on network ports, ser2net on loopback serving a
// pseudo-terminal, side by side in each run with the same device read on a
// local pseudo-terminal and with the bridge users run today, socat joining
// ser2net's raw port to a pseudo-terminal that the tool reads.
//
// - Throughput: a device writes the frames of row 1 as fast as the line
//   takes them; seconds from its first write to the tool's last frame.
// - CPU per MB: this process's CPU time (the tool and the device's writer)
//   over the same run; ser2net's and socat's are their own and left out.
// - Latency: single frames, each after a random pause of up to one polling
//   interval, from the device's write to the tool's frame callback.
// - A fleet: 64 devices, each writing frames at the rate of a 921600 baud
//   line for FleetSeconds, 64 tools reading them through one ser2net;
//   frames lost, against 64 tools on the ptys themselves.
//
// ser2net runs with 64 KiB buffers each way (see Ser2netBuffer), for our
// path and the socat bridge alike.
#include "cser2netserver.h"
#include "device.h"
#include "networkrow.h"

#include "tool/cmyserialport.h"
#include "waituntil.h"

#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <memory>
#include <random>
#include <vector>

namespace Bench {

namespace {

constexpr int ReceiveTimeoutMs = 120000;
constexpr int FleetPorts = 64;
constexpr int FleetSeconds = 5;
constexpr int FleetBaud = 921600;
// ser2net's buffers as docs/network-ports.md advises; its default of 64
// bytes holds it to about 20 MB/s here, whatever reads it.
constexpr int Ser2netBuffer = 65536;

enum class Path { Local, Raw, Rfc2217, Socat };

// Counts the tool's frames and notes when the expected last one came.
class FrameCounter
{
public:
    explicit FrameCounter(int expected)
        : m_expected(expected)
    {
    }
    void onFrame(SComFrame frame)
    {
        if (m_latency)
            arrived(sequenceOfHostFrame(frame.m_words));
        if (++m_frames == m_expected) {
            m_lastNs = nowNs();
            m_done.release();
        }
    }
    bool wait(int timeoutMs) { return m_done.tryAcquire(1, timeoutMs); }
    int frames() const { return m_frames; }
    qint64 lastNs() const { return m_lastNs; }

    // For the latency: when each frame was written and when it came.
    void measureLatency(int frames)
    {
        m_latency = true;
        m_writtenNs = std::vector<std::atomic<qint64>>(static_cast<std::size_t>(frames));
        m_latencyMs.assign(static_cast<std::size_t>(frames), -1.0);
    }
    void written(quint32 sequence) { m_writtenNs[sequence].store(nowNs(), std::memory_order_release); }
    Samples latencies() const
    {
        Samples samples;
        for (double value : m_latencyMs)
            samples.add(value);
        return samples;
    }

private:
    void arrived(quint32 sequence)
    {
        if (sequence >= m_latencyMs.size() || m_latencyMs[sequence] >= 0)
            return;
        m_latencyMs[sequence] = (nowNs() - m_writtenNs[sequence].load(std::memory_order_acquire)) / 1e6;
    }

    const int m_expected;
    std::atomic<int> m_frames {0};
    std::atomic<qint64> m_lastNs {0};
    QSemaphore m_done;
    bool m_latency = false;
    std::vector<std::atomic<qint64>> m_writtenNs;
    std::vector<double> m_latencyMs; // the scanner's thread
};

// A device's pseudo-terminal reached along one path: directly, or through
// ser2net (raw or RFC 2217), or through ser2net's raw port and socat.
class Route
{
public:
    Route(CPtyDevice &device, Path path, bool charDelay = true)
        : m_device(device)
        , m_path(path)
        , m_charDelay(charDelay)
    {
    }
    ~Route()
    {
        if (m_socat.state() != QProcess::NotRunning) {
            m_socat.kill();
            m_socat.waitForFinished(10000);
        }
    }

    // The name the tool opens; empty with why in *error.
    QString start(QString *error)
    {
        if (m_path == Path::Local)
            return m_device.portName();
        m_server = std::make_unique<CSer2netServer>(m_device.portName(),
                                                    m_path == Path::Rfc2217 ? CSer2netServer::Accepter::Rfc2217
                                                                            : CSer2netServer::Accepter::Raw,
                                                    Ser2netBuffer, m_charDelay);
        if (!m_server->start(error))
            return QString();
        if (m_path != Path::Socat)
            return m_server->portName();
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (socat.isEmpty()) {
            *error = QStringLiteral("socat is not installed (Debian: socat)");
            return QString();
        }
        const QString link = m_dir.filePath(QStringLiteral("bridge"));
        m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_socat.start(socat, {QStringLiteral("pty,raw,echo=0,link=%1").arg(link),
                              QStringLiteral("tcp:127.0.0.1:%1").arg(m_server->port())});
        if (!waitUntil([&] { return QFile::exists(link) || m_socat.state() == QProcess::NotRunning; }, 10000)
            || !QFile::exists(link)) {
            *error = QStringLiteral("socat did not make its pseudo-terminal");
            return QString();
        }
        return link;
    }

private:
    CPtyDevice &m_device;
    const Path m_path;
    const bool m_charDelay;
    std::unique_ptr<CSer2netServer> m_server;
    QTemporaryDir m_dir;
    QProcess m_socat;
};

struct SReceive
{
    Outcome seconds;
    Outcome cpuSeconds;
};

SReceive receive(Path path, const QByteArray &stream, int frames)
{
    const auto failed = [](const QString &why) { return SReceive {Outcome::failed(why), Outcome::failed(why)}; };
    CPtyDevice device;
    if (!device.isValid())
        return failed(device.errorString());
    Route route(device, path);
    QString error;
    const QString portName = route.start(&error);
    if (portName.isEmpty())
        return failed(error);
    FrameCounter counter(frames);
    CMySerialPort tool;
    tool.m_frameCallBack.Bind(&counter, &FrameCounter::onFrame);
    if (!tool.openPort(portName, QStringLiteral("115200")))
        return failed(QStringLiteral("openPort %1 failed: %2").arg(portName, tool.lineError()));
    const double cpuBefore = processCpuSeconds();
    PtyWriter writer(device, stream);
    if (!counter.wait(ReceiveTimeoutMs))
        return failed(QStringLiteral("%1 of %2 frames arrived").arg(counter.frames()).arg(frames));
    const double cpu = processCpuSeconds() - cpuBefore;
    writer.join();
    return {Outcome::of((counter.lastNs() - writer.startedNs()) / 1e9), Outcome::of(cpu)};
}

Outcome latencyP99(Path path, int frames, bool charDelay)
{
    CPtyDevice device;
    if (!device.isValid())
        return Outcome::failed(device.errorString());
    Route route(device, path, charDelay);
    QString error;
    const QString portName = route.start(&error);
    if (portName.isEmpty())
        return Outcome::failed(error);
    FrameCounter counter(frames);
    counter.measureLatency(frames);
    CMySerialPort tool;
    tool.m_frameCallBack.Bind(&counter, &FrameCounter::onFrame);
    if (!tool.openPort(portName, QStringLiteral("115200")))
        return Outcome::failed(QStringLiteral("openPort %1 failed").arg(portName));
    std::atomic<bool> ok {true};
    std::thread writer([&] {
        std::mt19937 random(1234);
        std::uniform_int_distribution<int> pauseUs(0, 10000);
        for (int i = 0; i < frames; ++i) {
            ::usleep(static_cast<useconds_t>(pauseUs(random)));
            const QByteArray frame = Streams::frame(static_cast<quint32>(i));
            counter.written(static_cast<quint32>(i));
            if (!device.write(frame))
                ok = false;
        }
    });
    const bool arrived = counter.wait(frames * 15 + 10000);
    writer.join();
    if (!arrived || !ok)
        return Outcome::failed(QStringLiteral("%1 of %2 frames arrived").arg(counter.frames()).arg(frames));
    return Outcome::of(counter.latencies().quantile(0.99));
}

// Frames lost over FleetPorts ports, each device at FleetBaud's rate.
Outcome fleetLoss(bool network)
{
    std::vector<std::unique_ptr<CPtyDevice>> devices;
    QVector<CSer2netServer::SConnection> connections;
    for (int i = 0; i < FleetPorts; ++i) {
        devices.push_back(std::make_unique<CPtyDevice>());
        if (!devices.back()->isValid())
            return Outcome::failed(devices.back()->errorString());
        connections.append({devices.back()->portName(), CSer2netServer::Accepter::Rfc2217, Ser2netBuffer});
    }
    CSer2netServer server(connections);
    QString error;
    if (network && !server.start(&error))
        return Outcome::failed(error);

    std::vector<std::unique_ptr<CMySerialPort>> tools;
    std::vector<std::unique_ptr<std::atomic<int>>> counts;
    for (int i = 0; i < FleetPorts; ++i) {
        tools.push_back(std::make_unique<CMySerialPort>());
        counts.push_back(std::make_unique<std::atomic<int>>(0));
        std::atomic<int> *count = counts.back().get();
        QObject::connect(
            tools.back().get(), &IKestrix::recvNum, tools.back().get(), [count](int n) { *count = n; },
            Qt::DirectConnection);
        const QString name = network ? server.portName(i) : devices[static_cast<std::size_t>(i)]->portName();
        if (!tools.back()->openPort(name, QString::number(FleetBaud)))
            return Outcome::failed(QStringLiteral("openPort %1 failed: %2").arg(name, tools.back()->lineError()));
    }

    // One thread paces every device: each 10 ms, the frames the line's rate
    // has made due since the start.
    const int framesPerSecond = FleetBaud / 10 / FrameSize;
    const int total = framesPerSecond * FleetSeconds;
    std::atomic<bool> ok {true};
    std::thread writer([&] {
        const qint64 startNs = nowNs();
        int sent = 0;
        while (sent < total) {
            ::usleep(10000);
            const int due = qMin<int>(total, static_cast<int>((nowNs() - startNs) / 1e9 * framesPerSecond));
            QByteArray burst;
            for (int f = sent; f < due; ++f)
                burst += Streams::frame(static_cast<quint32>(f));
            for (auto &device : devices) {
                if (!device->write(burst))
                    ok = false;
            }
            sent = due;
        }
    });
    writer.join();
    waitUntil(
        [&] {
            for (const auto &count : counts) {
                if (count->load() < total)
                    return false;
            }
            return true;
        },
        30000);
    qint64 lost = 0;
    for (const auto &count : counts)
        lost += total - count->load();
    if (!ok)
        return Outcome::failed(QStringLiteral("a device could not write its frames"));
    return Outcome::of(static_cast<double>(lost));
}

QString pathName(Path path)
{
    switch (path) {
    case Path::Local:
        return QStringLiteral("the same device on a local pty");
    case Path::Raw:
        return QStringLiteral("tcp:// through ser2net");
    case Path::Rfc2217:
        return QStringLiteral("rfc2217:// through ser2net");
    case Path::Socat:
        return QStringLiteral("socat bridging ser2net to a pty");
    }
    return QString();
}

} // namespace

void networkPorts(Table &table, const Config &config)
{
    const QByteArray stream = Streams::frames(config.receiveMiB);
    const int frames = stream.size() / FrameSize;
    const double megabytes = stream.size() / 1e6;
    const Path paths[] = {Path::Raw, Path::Rfc2217, Path::Local, Path::Socat};

    Samples seconds[4], cpu[4], p99[4], p99Delayed, fleetNetwork, fleetLocal;
    for (int run = 0; run < config.runs; ++run) {
        for (const Path path : paths) {
            const int i = static_cast<int>(path);
            const SReceive received = receive(path, stream, frames);
            record(seconds[i], received.seconds, run);
            record(cpu[i], received.cpuSeconds, run);
        }
        for (const Path path : {Path::Rfc2217, Path::Raw, Path::Local})
            record(p99[static_cast<int>(path)], latencyP99(path, config.latencyFrames, false), run);
        record(p99Delayed, latencyP99(Path::Rfc2217, config.latencyFrames, true), run);
        record(fleetNetwork, fleetLoss(true), run);
        record(fleetLocal, fleetLoss(false), run);
    }

    const auto perMegabyteMs = [megabytes](const Samples &cpuSeconds) {
        Samples samples;
        for (double value : cpuSeconds.values())
            samples.add(value * 1000 / megabytes);
        for (const QString &failure : cpuSeconds.failures())
            samples.fail(failure);
        return samples;
    };
    const int local = static_cast<int>(Path::Local);
    const int socat = static_cast<int>(Path::Socat);
    const QString what = QStringLiteral("receive, %1 MiB of frames, %2").arg(config.receiveMiB);
    for (const Path path : {Path::Raw, Path::Rfc2217}) {
        const int i = static_cast<int>(path);
        table.add({QStringLiteral("15"), what.arg(pathName(path)), QStringLiteral("MB/s"),
                   perSecond(seconds[i], megabytes), pathName(Path::Local), perSecond(seconds[local], megabytes),
                   QStringLiteral("goal ≥ 0.8 against the local pty, ≥ 1.0 against socat")});
        table.add({QStringLiteral("15"),
                   what.arg(pathName(path)),
                   QStringLiteral("MB/s"),
                   perSecond(seconds[i], megabytes),
                   pathName(Path::Socat),
                   perSecond(seconds[socat], megabytes),
                   {}});
        table.add({QStringLiteral("15"), QStringLiteral("CPU per MB received, %1").arg(pathName(path)),
                   QStringLiteral("ms/MB"), perMegabyteMs(cpu[i]), pathName(Path::Local), perMegabyteMs(cpu[local]),
                   QStringLiteral("goal ≤ 1.2 against the local pty (this process's CPU; ser2net's "
                                  "is its own)")});
    }
    for (const Path path : {Path::Rfc2217, Path::Raw}) {
        table.add({QStringLiteral("15"),
                   QStringLiteral("latency p99, %1 single frames, %2").arg(config.latencyFrames).arg(pathName(path)),
                   QStringLiteral("ms"), p99[static_cast<int>(path)], pathName(Path::Local), p99[local],
                   QStringLiteral("goal: p99 at most 1 ms above the local pty's")});
    }
    table.add({QStringLiteral("15"),
               QStringLiteral("latency p99, %1 single frames, %2, its chardelay on")
                   .arg(config.latencyFrames)
                   .arg(pathName(Path::Rfc2217)),
               QStringLiteral("ms"), p99Delayed, pathName(Path::Local), p99[local],
               QStringLiteral("ser2net's own wait for more characters before it sends (its default)")});
    table.add({QStringLiteral("15"),
               QStringLiteral("frames lost, %1 rfc2217:// ports through one ser2net at %2 baud's rate, %3 s")
                   .arg(FleetPorts)
                   .arg(FleetBaud)
                   .arg(FleetSeconds),
               QStringLiteral("frames"), fleetNetwork, QStringLiteral("the same on local ptys"), fleetLocal,
               QStringLiteral("goal: 0 lost")});
}

} // namespace Bench
