// SPDX-License-Identifier: MIT
#include "csimulateddevice.h"

#include "cdeviceinputparser.h"
#include "cptydevice.h"
#include "devicewire.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <cmath>
#include <limits>

namespace {

constexpr int IdleWaitMs = 20; // longest wait for host bytes between two looks at the stream
constexpr int WriteTimeoutMs = 5000; // a host that takes nothing this long loses what was to go
constexpr int StopCheckMs = 20; // a write waiting for the line looks for a stop this often
// As fast as the line takes, the stream goes out in writes of about this
// size: one write per item would spend the device's time in system calls.
constexpr int FloodWriteBytes = 16384;
constexpr quint16 AckBit = 0x8000;

} // namespace

// The device thread's state. Only the device thread touches the line, the
// stream and the parser; the counts are shared under m_countsMutex.
class CSimulatedDevice::Worker
{
public:
    Worker(CPtyDevice &pty, const Settings &settings)
        : m_pty(pty)
        , m_settings(settings)
        , m_stream(settings.stream)
    {
    }

    void run(const std::atomic<bool> &stopping);

    std::atomic<bool> m_paused {false};
    std::atomic<bool> m_finished {false};
    std::atomic<bool> m_streamIdle {false}; // the stream sends nothing more until resumed

    Counts counts() const
    {
        QMutexLocker locker(&m_countsMutex);
        return m_counts;
    }

private:
    // An item of the stream in m_batch, counted once its last byte is written.
    struct SBatchItem
    {
        CSimulatedStream::Kind kind;
        int size;
        bool split;
        int end; // offset in m_batch just after it
    };

    bool streamDue(const QElapsedTimer &clock) const;
    int waitForNextFrameMs(const QElapsedTimer &clock) const;
    void sendSteps(int steps);
    unsigned long splitPauseUs() const; // paced only
    void writeBatch();
    bool write(const QByteArray &bytes);
    void receive(const QByteArray &bytes);
    void answer(const QVector<CDeviceInputParser::Item> &items);

    CPtyDevice &m_pty;
    const Settings m_settings;
    const std::atomic<bool> *m_stopping = nullptr; // the device's, while run() runs
    CSimulatedStream m_stream;
    CDeviceInputParser m_parser;
    qint64 m_streamFrames = 0; // good frames of the stream sent so far
    QByteArray m_batch; // stream bytes for the next write
    QVector<SBatchItem> m_batchItems;

    mutable QMutex m_countsMutex;
    Counts m_counts; // guarded by m_countsMutex
};

void CSimulatedDevice::Worker::run(const std::atomic<bool> &stopping)
{
    m_stopping = &stopping;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceInput;
    sinceInput.start();
    while (!stopping) {
        const bool streaming = !m_paused && !m_finished;
        m_streamIdle = !streaming;
        if (streaming && streamDue(clock))
            sendSteps(m_settings.framesPerSecond > 0 ? 1 : std::numeric_limits<int>::max());

        const QByteArray input = m_pty.read(waitForNextFrameMs(clock));
        if (!input.isEmpty()) {
            sinceInput.restart();
            receive(input);
        } else if (m_parser.hasPartial() && sinceInput.elapsed() >= m_settings.stallMs) {
            sinceInput.restart();
            answer(m_parser.expireStalled());
        }
    }
}

bool CSimulatedDevice::Worker::streamDue(const QElapsedTimer &clock) const
{
    if (m_settings.framesPerSecond <= 0)
        return true;
    return m_streamFrames < clock.elapsed() * m_settings.framesPerSecond / 1000.0 + 1;
}

int CSimulatedDevice::Worker::waitForNextFrameMs(const QElapsedTimer &clock) const
{
    if (m_paused || m_finished)
        return IdleWaitMs;
    if (m_settings.framesPerSecond <= 0)
        return 0;
    const double dueAtMs = m_streamFrames * 1000.0 / m_settings.framesPerSecond;
    return qBound(0, static_cast<int>(std::ceil(dueAtMs - clock.elapsed())), IdleWaitMs);
}

void CSimulatedDevice::Worker::sendSteps(int steps)
{
    // Flooding, one call writes about FloodWriteBytes, so that the host's
    // bytes and a pause or stop are looked at between calls.
    int appended = 0;
    for (int step = 0; step < steps && !m_finished && appended < FloodWriteBytes; ++step) {
        for (const CSimulatedStream::Item &item : m_stream.nextStep()) {
            appended += item.bytes.size();
            // Paced, a split frame goes out in two writes with a pause between,
            // so that the host reads its parts apart; the pause is never
            // longer than a frame's interval, so that the rate holds.
            // Flooding, the line splits frames anyway wherever a read ends,
            // and a write of a few bytes each would hold the line back.
            const bool split = item.splitAt > 0 && m_settings.framesPerSecond > 0;
            if (split) {
                m_batch.append(item.bytes.left(item.splitAt));
                writeBatch();
                QThread::usleep(splitPauseUs());
            }
            m_batch.append(split ? item.bytes.mid(item.splitAt) : item.bytes);
            m_batchItems.append(
                {item.kind, static_cast<int>(item.bytes.size()), split, static_cast<int>(m_batch.size())});
        }
        ++m_streamFrames;
        if (m_settings.frameLimit > 0 && m_streamFrames >= m_settings.frameLimit)
            m_finished = true;
    }
    writeBatch();
}

unsigned long CSimulatedDevice::Worker::splitPauseUs() const
{
    const double intervalUs = 1e6 / m_settings.framesPerSecond;
    return static_cast<unsigned long>(qMin(m_settings.splitPauseMs * 1000.0, intervalUs));
}

void CSimulatedDevice::Worker::writeBatch()
{
    if (m_batch.isEmpty())
        return;
    // In short waits, so that a stop is seen while a host that no longer
    // reads leaves the line full.
    QElapsedTimer waited;
    waited.start();
    qint64 written = 0;
    while (written < m_batch.size() && !*m_stopping && waited.elapsed() < WriteTimeoutMs) {
        QElapsedTimer piece;
        piece.start();
        const qint64 n = m_pty.writeSome(QByteArray::fromRawData(m_batch.constData() + written,
                                                                 static_cast<int>(m_batch.size() - written)),
                                         StopCheckMs);
        written += n;
        if (n == 0 && piece.elapsed() < StopCheckMs)
            break; // the line failed rather than filled
    }
    // Items are counted with their bytes, so that every snapshot of the
    // counts falls between two items; what the line did not take within
    // the timeout is dropped and not counted.
    {
        QMutexLocker locker(&m_countsMutex);
        m_counts.bytesSent += written;
        for (const SBatchItem &item : qAsConst(m_batchItems)) {
            if (item.end > written)
                break;
            switch (item.kind) {
            case CSimulatedStream::Kind::Frame:
                ++m_counts.framesSent;
                if (item.split)
                    ++m_counts.splitFramesSent;
                break;
            case CSimulatedStream::Kind::BadFrame:
                ++m_counts.badFramesSent;
                break;
            case CSimulatedStream::Kind::Packet:
                ++m_counts.packetsSent;
                break;
            case CSimulatedStream::Kind::Noise:
                m_counts.noiseBytesSent += item.size;
                break;
            }
        }
    }
    m_batch.truncate(0); // keeps its room for the next batch
    m_batchItems.resize(0);
}

bool CSimulatedDevice::Worker::write(const QByteArray &bytes)
{
    return m_pty.write(bytes);
}

void CSimulatedDevice::Worker::receive(const QByteArray &bytes)
{
    answer(m_parser.feed(bytes));
    // Counted once answered: a snapshot that shows these bytes received
    // also shows the replies they asked for sent.
    QMutexLocker locker(&m_countsMutex);
    m_counts.bytesReceived += bytes.size();
}

void CSimulatedDevice::Worker::answer(const QVector<CDeviceInputParser::Item> &items)
{
    for (const CDeviceInputParser::Item &item : items) {
        QByteArray reply;
        switch (item.kind) {
        case CDeviceInputParser::Kind::Frame: {
            DeviceWire::SFrameFields fields = DeviceWire::frameFields(item.bytes);
            ++fields.data0;
            reply = DeviceWire::frame(fields);
            break;
        }
        case CDeviceInputParser::Kind::Packet: {
            const quint16 code = static_cast<quint16>(static_cast<quint8>(item.bytes.at(2)) << 8
                                                      | static_cast<quint8>(item.bytes.at(3)));
            reply = DeviceWire::packet(static_cast<quint16>(code | AckBit), QByteArray());
            break;
        }
        case CDeviceInputParser::Kind::BadFrame:
        case CDeviceInputParser::Kind::BadPacket:
            break;
        }

        // A reply that ends in the sync byte would leave the host's parsers
        // half way into a sync pair, and the next frame's first byte would
        // be taken for its second: one byte of noise closes it.
        const bool needsGuard = !reply.isEmpty() && static_cast<quint8>(reply.back()) == DeviceWire::Sync1;
        const bool written = !reply.isEmpty() && write(reply);
        const bool guarded = needsGuard && written && write(QByteArray(1, '\x55'));

        QMutexLocker locker(&m_countsMutex);
        m_counts.bytesSent += (written ? reply.size() : 0) + (guarded ? 1 : 0);
        CDeviceInputParser::countReceived(item.kind, m_counts);
        if (item.kind == CDeviceInputParser::Kind::Frame)
            m_counts.repliesSent += written ? 1 : 0;
        else if (item.kind == CDeviceInputParser::Kind::Packet)
            m_counts.acksSent += written ? 1 : 0;
        m_counts.noiseBytesSent += guarded ? 1 : 0;
    }
    QMutexLocker locker(&m_countsMutex);
    m_counts.strayBytesReceived = m_parser.strayBytes();
}

CSimulatedDevice::CSimulatedDevice(const Settings &settings)
    : m_settings(settings)
{
}

CSimulatedDevice::CSimulatedDevice()
    : CSimulatedDevice(Settings())
{
}

CSimulatedDevice::~CSimulatedDevice()
{
    stop();
}

void CSimulatedDevice::prepareToRun()
{
    // Once: a device started again goes on where it stopped.
    if (m_worker)
        return;
    m_worker = std::make_unique<Worker>(pty(), m_settings);
    m_worker->m_paused = m_pausedAtStart;
}

void CSimulatedDevice::run(const std::atomic<bool> &stopping)
{
    m_worker->run(stopping);
}

void CSimulatedDevice::setStreamPaused(bool paused)
{
    m_pausedAtStart = paused;
    if (m_worker)
        m_worker->m_paused = paused;
}

bool CSimulatedDevice::streamFinished() const
{
    return m_worker && m_worker->m_finished;
}

bool CSimulatedDevice::streamIdle() const
{
    return !m_worker || m_worker->m_streamIdle;
}

CSimulatedDevice::Counts CSimulatedDevice::counts() const
{
    return m_worker ? m_worker->counts() : Counts();
}
