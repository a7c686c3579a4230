#include "csimulateddevice.h"

#include "cdeviceinputparser.h"
#include "cptydevice.h"
#include "devicewire.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <cmath>

namespace {

constexpr int IdleWaitMs = 20;          // longest wait for host bytes between two looks at the stream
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

    void run();

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_streamIdle{false};  // the stream sends nothing more until resumed

    Counts counts() const
    {
        QMutexLocker locker(&m_countsMutex);
        return m_counts;
    }

private:
    bool streamDue(const QElapsedTimer &clock) const;
    int waitForNextFrameMs(const QElapsedTimer &clock) const;
    void sendStep();
    bool write(const QByteArray &bytes);
    void receive(const QByteArray &bytes);
    void answer(const QVector<CDeviceInputParser::Item> &items);

    CPtyDevice &m_pty;
    const Settings m_settings;
    CSimulatedStream m_stream;
    CDeviceInputParser m_parser;
    int m_streamFrames = 0;             // good frames of the stream sent so far

    mutable QMutex m_countsMutex;
    Counts m_counts;                    // guarded by m_countsMutex
};

void CSimulatedDevice::Worker::run()
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceInput;
    sinceInput.start();
    while (!m_stop) {
        const bool streaming = !m_paused && !m_finished;
        m_streamIdle = !streaming;
        if (streaming && streamDue(clock))
            sendStep();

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

void CSimulatedDevice::Worker::sendStep()
{
    for (const CSimulatedStream::Item &item : m_stream.nextStep()) {
        bool written = false;
        if (item.splitAt > 0) {
            written = write(item.bytes.left(item.splitAt));
            QThread::msleep(static_cast<unsigned long>(m_settings.splitPauseMs));
            written = write(item.bytes.mid(item.splitAt)) && written;
        } else {
            written = write(item.bytes);
        }
        if (!written)
            continue;
        // Bytes and items are counted together, so that every snapshot of the
        // counts falls between two items.
        QMutexLocker locker(&m_countsMutex);
        m_counts.bytesSent += item.bytes.size();
        switch (item.kind) {
        case CSimulatedStream::Kind::Frame:
            ++m_counts.framesSent;
            if (item.splitAt > 0)
                ++m_counts.splitFramesSent;
            break;
        case CSimulatedStream::Kind::BadFrame:
            ++m_counts.badFramesSent;
            break;
        case CSimulatedStream::Kind::Packet:
            ++m_counts.packetsSent;
            break;
        case CSimulatedStream::Kind::Noise:
            m_counts.noiseBytesSent += item.bytes.size();
            break;
        }
    }
    ++m_streamFrames;
    if (m_settings.frameLimit > 0 && m_streamFrames >= m_settings.frameLimit)
        m_finished = true;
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
        switch (item.kind) {
        case CDeviceInputParser::Kind::Frame:
            ++m_counts.framesReceived;
            m_counts.repliesSent += written ? 1 : 0;
            break;
        case CDeviceInputParser::Kind::Packet:
            ++m_counts.packetsReceived;
            m_counts.acksSent += written ? 1 : 0;
            break;
        case CDeviceInputParser::Kind::BadFrame:
            ++m_counts.badFramesReceived;
            break;
        case CDeviceInputParser::Kind::BadPacket:
            ++m_counts.badPacketsReceived;
            break;
        }
        m_counts.noiseBytesSent += guarded ? 1 : 0;
    }
    QMutexLocker locker(&m_countsMutex);
    m_counts.strayBytesReceived = m_parser.strayBytes();
}

CSimulatedDevice::CSimulatedDevice(const Settings &settings)
    : m_settings(settings)
    , m_pty(std::make_unique<CPtyDevice>())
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

bool CSimulatedDevice::isValid() const
{
    return m_pty->isValid();
}

QString CSimulatedDevice::errorString() const
{
    return m_pty->errorString();
}

QString CSimulatedDevice::portName() const
{
    return m_pty->portName();
}

void CSimulatedDevice::start()
{
    if (m_worker || !m_pty->isValid())
        return;
    m_worker = std::make_unique<Worker>(*m_pty, m_settings);
    m_worker->m_paused = m_pausedAtStart;
    m_thread = std::thread([worker = m_worker.get()] { worker->run(); });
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

void CSimulatedDevice::stop()
{
    if (!m_thread.joinable())
        return;
    m_worker->m_stop = true;
    m_thread.join();
}

void CSimulatedDevice::unplug()
{
    stop();
    m_pty->unplug();
}

CSimulatedDevice::Counts CSimulatedDevice::counts() const
{
    return m_worker ? m_worker->counts() : Counts();
}
