// SPDX-License-Identifier: MIT
// Row 4: the tool's frame scanner over a receive buffer that already holds a
// backlog of 1 to 64 MiB, in nanoseconds per byte.
#include "device.h"
#include "eventreader.h"
#include "rows.h"

#include "tool/cmyserialport.h"
#include "waituntil.h"

#include <QSemaphore>

namespace Bench {

namespace {

constexpr int FillTimeoutMs = 120000;
constexpr int ScanTimeoutMs = 300000;

// Holds the scanner so that a backlog can build up in front of it, using
// nothing but the tool's public side: the callback of the first frame runs on
// the scanner's worker and blocks there until released, while the read pump
// goes on filling the receive buffer. Once released, the scanner finds the
// whole backlog waiting; the callback of the backlog's last frame marks the
// end of the scan.
class ScannerGate
{
public:
    explicit ScannerGate(int framesBehind)
        : m_last(framesBehind + 1)
    {
    }

    void onFrame(SComFrame)
    {
        const int frame = ++m_frames;
        if (frame == 1) {
            m_held.release();
            m_open.acquire();
        } else if (frame == m_last) {
            m_lastNs = nowNs();
            m_done.release();
        }
    }

    bool waitHeld(int timeoutMs) { return m_held.tryAcquire(1, timeoutMs); }
    // Idempotent, so that every way out of a run can release the scanner
    // before the tool is destroyed.
    void release()
    {
        if (!m_released.exchange(true)) {
            m_releasedNs = nowNs();
            m_open.release();
        }
    }
    bool waitDone(int timeoutMs) { return m_done.tryAcquire(1, timeoutMs); }

    int frames() const { return m_frames; }
    qint64 scanNs() const { return m_lastNs - m_releasedNs; }

private:
    const int m_last;
    std::atomic<int> m_frames {0};
    std::atomic<bool> m_released {false};
    std::atomic<qint64> m_releasedNs {0};
    std::atomic<qint64> m_lastNs {0};
    QSemaphore m_held, m_open, m_done;
};

struct Backlog
{
    QString content;
    QByteArray bytes; // ends with a frame
    int frames = 0;
};

Backlog backlog(const QString &content, int mib)
{
    Backlog made {content, {}, 0};
    if (content == QLatin1String("noise")) {
        made.bytes = Streams::noise(mib * 1024 * 1024, 3);
    } else if (content == QLatin1String("frames")) {
        made.bytes = Streams::frames(mib);
        made.frames = made.bytes.size() / FrameSize;
    } else {
        made.bytes = Streams::mix(mib, made.frames);
    }
    made.bytes += Streams::frame(0x00FFFFFF);
    ++made.frames;
    return made;
}

Outcome toolScan(const Backlog &backlog)
{
    CPtyDevice device;
    if (!device.isValid())
        return Outcome::failed(device.errorString());
    ScannerGate gate(backlog.frames);
    CMySerialPort tool;
    tool.m_frameCallBack.Bind(&gate, &ScannerGate::onFrame);
    // Declared after the tool: released before the tool waits for its worker.
    const std::unique_ptr<ScannerGate, void (*)(ScannerGate *)> releaseOnExit(&gate,
                                                                              [](ScannerGate *g) { g->release(); });
    if (!tool.openPort(device.portName(), QStringLiteral("115200")))
        return Outcome::failed(QStringLiteral("openPort failed"));

    if (!device.write(Streams::frame(0)) || !gate.waitHeld(10000))
        return Outcome::failed(QStringLiteral("the scanner did not take the holding frame"));
    PtyWriter writer(device, backlog.bytes);
    writer.join();
    waitUntil([&] { return tool.receivedSize() >= backlog.bytes.size(); }, FillTimeoutMs, 5);
    if (!writer.succeeded() || tool.receivedSize() != backlog.bytes.size())
        return Outcome::failed(QStringLiteral("the receive buffer holds %1 of %2 bytes")
                                   .arg(tool.receivedSize())
                                   .arg(backlog.bytes.size()));

    gate.release();
    if (!gate.waitDone(ScanTimeoutMs))
        return Outcome::failed(QStringLiteral("%1 of %2 frames found").arg(gate.frames() - 1).arg(backlog.frames));
    return Outcome::of(static_cast<double>(gate.scanNs()) / backlog.bytes.size());
}

// The event-driven reader's parser over the same bytes in memory: no lock,
// no worker, the cost of the scan alone.
Outcome referenceScan(const Backlog &backlog)
{
    int frames = 0;
    const qint64 startNs = nowNs();
    parseFrames(backlog.bytes.constData(), backlog.bytes.size(), [&frames](const char *) { ++frames; });
    const qint64 endNs = nowNs();
    if (frames != backlog.frames)
        return Outcome::failed(QStringLiteral("%1 of %2 frames found").arg(frames).arg(backlog.frames));
    return Outcome::of(static_cast<double>(endNs - startNs) / backlog.bytes.size());
}

} // namespace

void scanCost(Table &table, const Config &config)
{
    for (const QString &content : {QStringLiteral("noise"), QStringLiteral("frames"), QStringLiteral("mix")}) {
        QVector<Samples> bySize;
        for (int mib : config.scanMiB) {
            const Backlog bytes = backlog(content, mib);
            Samples ours, reference;
            for (int run = 0; run < config.runs; ++run) {
                record(ours, toolScan(bytes), run);
                record(reference, referenceScan(bytes), run);
            }
            table.add({QStringLiteral("4"),
                       QStringLiteral("scan, %1 MiB backlog of %2").arg(mib).arg(content),
                       QStringLiteral("ns/B"),
                       ours,
                       QStringLiteral("reference parser in memory"),
                       reference,
                       {}});
            bySize.append(ours);
        }
        table.add({QStringLiteral("4"),
                   QStringLiteral("scan growth, %1: %2 MiB against %3 MiB")
                       .arg(content)
                       .arg(config.scanMiB.last())
                       .arg(config.scanMiB.first()),
                   QStringLiteral("ns/B"),
                   bySize.last(),
                   QStringLiteral("%1 MiB backlog").arg(config.scanMiB.first()),
                   bySize.first(),
                   {}});
    }
}

} // namespace Bench
