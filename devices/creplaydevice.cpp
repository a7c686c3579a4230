// SPDX-License-Identifier: MIT
#include "creplaydevice.h"

#include "cdeviceinputparser.h"
#include "cptydevice.h"
#include "creplayschedule.h"
#include "cwiretally.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <chrono>
#include <cmath>

namespace {

constexpr qint64 IdleWaitUs = 20000; // longest wait for host bytes between two looks at the schedule
constexpr int StopCheckMs = 20; // a write waiting for the line looks for a stop this often
// A chunk written later than this after its time moves the schedule with it,
// so that the chunks after keep their spacing.
constexpr qint64 LateNs = 20 * 1000 * 1000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The device thread's state. Only the device thread touches the line, the
// source, the schedule and the parsers; what others ask for or read is
// shared under m_mutex or in atomics.
class CReplayDevice::Worker
{
public:
    Worker(CPtyDevice &pty, Source &source, const Settings &settings)
        : m_pty(pty)
        , m_source(source)
        , m_settings(settings)
    {
        m_control.speed = settings.speed;
        m_control.loop = settings.loop;
        m_control.seekUs = settings.fromUs;
        m_position = settings.fromUs;
    }

    void run(const std::atomic<bool> &stopping);

    std::atomic<bool> m_idle {true};
    std::atomic<qint64> m_position {0};
    std::atomic<int> m_passes {0};
    std::atomic<bool> m_finished {false};

    // What the host's thread asks for; the device thread takes it.
    struct SControl
    {
        bool paused = false;
        double speed = 1;
        bool loop = false;
        qint64 seekUs = -1; // -1: none asked for
    };
    SControl control() const
    {
        QMutexLocker locker(&m_mutex);
        return m_control;
    }
    template <class Change>
    void changeControl(Change change)
    {
        QMutexLocker locker(&m_mutex);
        change(m_control);
        m_controlChanged = true;
    }

    Counts counts() const
    {
        QMutexLocker locker(&m_mutex);
        return m_counts;
    }
    QString failure() const
    {
        QMutexLocker locker(&m_mutex);
        return m_failure;
    }
    QVector<SWrite> writeTimes() const
    {
        QMutexLocker locker(&m_mutex);
        return m_writes;
    }

private:
    void takeControl();
    void rebase(qint64 timeUs) { m_schedule.rebase(timeUs, nowNs()); }
    qint64 dueNs(int index) const { return m_schedule.dueNs(m_source.chunkTimeUs(index)); }
    qint64 clockPositionUs() const;
    bool play(int index);
    void receive(const QByteArray &bytes);
    void tallyReceived(const QVector<CDeviceInputParser::Item> &items);
    void fail(const QString &why);

    CPtyDevice &m_pty;
    Source &m_source;
    const Settings m_settings;
    const std::atomic<bool> *m_stopping = nullptr; // the device's, while run() runs
    CWireTally m_tally; // what was written
    CDeviceInputParser m_parser; // what the host sends

    // The device thread's own copy of the control, and the schedule.
    bool m_paused = false;
    bool m_loop = false;
    int m_next = 0;
    CReplaySchedule m_schedule;
    bool m_stopped = false; // finished, or a chunk failed
    bool m_failed = false; // a chunk could not be read: nothing more is played

    mutable QMutex m_mutex;
    SControl m_control; // guarded by m_mutex
    bool m_controlChanged = true; // guarded by m_mutex
    Counts m_counts; // guarded by m_mutex
    QString m_failure; // guarded by m_mutex
    QVector<SWrite> m_writes; // guarded by m_mutex
};

void CReplayDevice::Worker::run(const std::atomic<bool> &stopping)
{
    m_stopping = &stopping;
    qint64 lastInputNs = nowNs();
    while (!stopping) {
        takeControl();
        qint64 waitUs = IdleWaitUs;
        const bool playing = !m_paused && !m_stopped;
        if (playing && m_next >= m_source.chunkCount()) {
            ++m_passes;
            const int first = m_source.chunkAt(m_settings.fromUs);
            if (m_loop && first < m_source.chunkCount()) {
                m_next = first;
                rebase(m_settings.fromUs);
            } else {
                m_stopped = true;
                m_finished = true;
                m_position = m_source.lengthUs();
            }
            continue;
        }
        if (playing) {
            const qint64 due = dueNs(m_next);
            const qint64 now = nowNs();
            if (now >= due) {
                if (play(m_next))
                    ++m_next;
                continue;
            }
            waitUs = qMin(waitUs, (due - now) / 1000 + 1);
            m_position = clockPositionUs();
        }
        m_idle = m_paused || m_stopped;

        const QByteArray input = m_pty.readWithinUs(waitUs);
        if (!input.isEmpty()) {
            lastInputNs = nowNs();
            receive(input);
        } else if (m_parser.hasPartial() && nowNs() - lastInputNs >= m_settings.stallMs * 1000000LL) {
            lastInputNs = nowNs();
            tallyReceived(m_parser.expireStalled());
        }
    }
}

void CReplayDevice::Worker::takeControl()
{
    SControl control;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_controlChanged)
            return;
        m_controlChanged = false;
        control = m_control;
        m_control.seekUs = -1;
    }
    // The schedule goes on from where playing is now, at the new pace.
    const qint64 position = control.seekUs >= 0 ? control.seekUs : m_paused ? m_position.load() : clockPositionUs();
    if (control.seekUs >= 0) {
        m_next = m_source.chunkAt(control.seekUs);
        m_stopped = m_failed;
        m_finished = false;
    }
    m_paused = control.paused;
    m_schedule.setSpeed(control.speed);
    m_loop = control.loop;
    m_position = position;
    rebase(position);
}

qint64 CReplayDevice::Worker::clockPositionUs() const
{
    if (m_next >= m_source.chunkCount())
        return m_source.lengthUs();
    const qint64 nextUs = m_source.chunkTimeUs(m_next);
    if (m_schedule.speed() <= 0)
        return nextUs;
    return qMin(m_schedule.positionUs(nowNs()), nextUs);
}

bool CReplayDevice::Worker::play(int index)
{
    QByteArray bytes;
    QString why;
    if (!m_source.readChunk(index, &bytes, &why)) {
        fail(why);
        return false;
    }
    m_idle = false;
    qint64 written = 0;
    while (written < bytes.size() && !*m_stopping) {
        written += m_pty.writeSome(QByteArray::fromRawData(bytes.constData() + written,
                                                           static_cast<int>(bytes.size() - written)),
                                   StopCheckMs);
        // The host's bytes are read while the line is full, so that a host
        // waiting to write is not what keeps it from reading.
        if (written < bytes.size())
            receive(m_pty.readWithinUs(0));
    }
    const qint64 writtenNs = nowNs();
    const QByteArray done = bytes.left(static_cast<int>(written));
    m_tally.feed(done);
    const qint64 chunkUs = m_source.chunkTimeUs(index);
    m_position = chunkUs;
    if (m_schedule.speed() > 0 && writtenNs - dueNs(index) > LateNs)
        rebase(chunkUs);
    QMutexLocker locker(&m_mutex);
    m_counts.bytesSent += written;
    m_counts.framesSent = m_tally.frames();
    m_counts.badFramesSent = m_tally.badFrames();
    m_counts.packetsSent = m_tally.packets();
    if (m_writes.size() < m_settings.keepWriteTimes)
        m_writes.append({chunkUs, writtenNs});
    return true;
}

void CReplayDevice::Worker::fail(const QString &why)
{
    m_stopped = true;
    m_failed = true;
    QMutexLocker locker(&m_mutex);
    m_failure = why;
}

void CReplayDevice::Worker::receive(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    tallyReceived(m_parser.feed(bytes));
    QMutexLocker locker(&m_mutex);
    m_counts.bytesReceived += bytes.size();
}

void CReplayDevice::Worker::tallyReceived(const QVector<CDeviceInputParser::Item> &items)
{
    QMutexLocker locker(&m_mutex);
    for (const CDeviceInputParser::Item &item : items)
        CDeviceInputParser::countReceived(item.kind, m_counts);
    m_counts.strayBytesReceived = m_parser.strayBytes();
}

CReplayDevice::CReplayDevice(std::unique_ptr<Source> source, const Settings &settings)
    : m_source(std::move(source))
    , m_lengthUs(m_source->lengthUs())
    , m_worker(std::make_unique<Worker>(pty(), *m_source, settings))
{
}

CReplayDevice::~CReplayDevice()
{
    stop();
}

void CReplayDevice::run(const std::atomic<bool> &stopping)
{
    m_worker->run(stopping);
}

void CReplayDevice::setStreamPaused(bool paused)
{
    m_worker->changeControl([paused](Worker::SControl &control) { control.paused = paused; });
}

bool CReplayDevice::isPaused() const
{
    return m_worker->control().paused;
}

void CReplayDevice::setSpeed(double speed)
{
    m_worker->changeControl([speed](Worker::SControl &control) { control.speed = speed; });
}

double CReplayDevice::speed() const
{
    return m_worker->control().speed;
}

void CReplayDevice::setLoop(bool loop)
{
    m_worker->changeControl([loop](Worker::SControl &control) { control.loop = loop; });
}

bool CReplayDevice::loops() const
{
    return m_worker->control().loop;
}

void CReplayDevice::seek(qint64 timeUs)
{
    m_worker->changeControl([timeUs](Worker::SControl &control) { control.seekUs = qMax<qint64>(0, timeUs); });
    // At once, so that a host that sought back from the end does not see it
    // at the end until the device thread has looked.
    m_worker->m_finished = false;
}

int CReplayDevice::passes() const
{
    return m_worker->m_passes;
}

bool CReplayDevice::streamFinished() const
{
    return m_worker->m_finished || !m_worker->failure().isEmpty();
}

qint64 CReplayDevice::positionUs() const
{
    return m_worker->m_position;
}

bool CReplayDevice::streamIdle() const
{
    // Not started yet, nothing is on its way either.
    return !isRunning() || m_worker->m_idle;
}

QString CReplayDevice::failure() const
{
    return m_worker->failure();
}

CReplayDevice::Counts CReplayDevice::counts() const
{
    return m_worker->counts();
}

QVector<CReplayDevice::SWrite> CReplayDevice::writeTimes() const
{
    return m_worker->writeTimes();
}
