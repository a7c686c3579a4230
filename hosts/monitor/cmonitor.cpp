#include "cmonitor.h"

#include "ceventoutput.h"
#include "eventformat.h"
#include "portpresence.h"

#include "csimulateddevice.h"

#include <cmath>

namespace {

constexpr int StatusIntervalMs = 250;
constexpr int PortWatchIntervalMs = 250;
constexpr int SettlePollMs = 20;
// The end waits for what is on its way for as long as it keeps arriving, and
// gives up once nothing has moved for this long.
constexpr int SettleStallMs = 3000;

} // namespace

CMonitor::CMonitor(const SMonitorOptions &options, CEventOutput &output, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_output(output)
{
    connect(&m_host, &CKestrixHost::hostEvent, this, &CMonitor::onEvent);
    connect(&m_output, &CEventOutput::writeFailed, this, &CMonitor::endOnError);
    connect(&m_statusTimer, &QTimer::timeout, this, [this] {
        const CKestrixHost::Counts &counts = m_host.counts();
        m_output.setStatus(m_status.update(counts.bytesIn, counts.bytesOut, counts.framesIn, counts.packetsIn));
    });
    connect(&m_portTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Running)
            watchPort();
        else if (m_state == State::WaitingForPort)
            tryReopen();
    });
    connect(&m_repeatTimer, &QTimer::timeout, this, &CMonitor::sendConfigured);
    connect(&m_durationTimer, &QTimer::timeout, this, &CMonitor::requestEnd);
    connect(&m_settleTimer, &QTimer::timeout, this, &CMonitor::settle);
    m_durationTimer.setSingleShot(true);
    // Coarse timers, Qt's default, may fire 5 % early: a run of 5 s would end at 4.75.
    m_durationTimer.setTimerType(Qt::PreciseTimer);
    m_repeatTimer.setTimerType(Qt::PreciseTimer);
}

CMonitor::~CMonitor()
{
    m_host.close();
    if (m_device)
        m_device->stop();
}

bool CMonitor::start(QString *error)
{
    m_clock.start();
    if (!m_host.load(m_options.libraryPath, error))
        return false;

    m_portName = m_options.portName;
    if (m_portName.isEmpty()) {
        CSimulatedDevice::Settings settings;
        settings.framesPerSecond = m_options.simulatorRate;
        m_device = std::make_unique<CSimulatedDevice>(settings);
        if (!m_device->isValid()) {
            *error = QStringLiteral("cannot start the simulated device: %1").arg(m_device->errorString());
            return false;
        }
        m_portName = m_device->portName();
        report(SHostEvent::Kind::Info, QStringLiteral("no --port given: simulated device on %1").arg(m_portName));
    }

    if (!m_host.open(m_portName, m_options.baudRate)) {
        *error = QStringLiteral("cannot open the port %1 at %2 baud: %3")
                     .arg(EventFormat::printable(m_portName))
                     .arg(m_options.baudRate)
                     .arg(PortPresence::whyNotOpen(m_portName, m_options.baudRate));
        return false;
    }
    SHostEvent opened = SHostEvent::now(SHostEvent::Kind::Opened);
    opened.port = m_portName;
    opened.baudRate = m_options.baudRate;
    onEvent(opened);

    // The device starts once the port is open, so its first frames are read.
    if (m_device)
        m_device->start();
    else
        m_portTimer.start(PortWatchIntervalMs);
    m_statusTimer.start(StatusIntervalMs);
    if (m_options.durationSeconds > 0)
        m_durationTimer.start(static_cast<int>(std::lround(m_options.durationSeconds * 1000)));
    sendConfigured();
    if (m_options.repeatMs > 0)
        m_repeatTimer.start(m_options.repeatMs);
    return true;
}

void CMonitor::onEvent(const SHostEvent &event)
{
    if (m_state != State::Finished)
        m_output.write(event);
}

void CMonitor::report(SHostEvent::Kind kind, const QString &text)
{
    SHostEvent event = SHostEvent::now(kind);
    event.text = text;
    event.port = m_portName;
    onEvent(event);
}

void CMonitor::sendConfigured()
{
    for (const SSendCommand &command : m_options.sends)
        send(command);
}

void CMonitor::sendLine(const QString &line)
{
    SSendCommand command;
    QString error;
    if (!parseSendLine(line, &command, &error)) {
        report(SHostEvent::Kind::Warning, QStringLiteral("not sent: %1: %2").arg(EventFormat::quoted(line.trimmed()), error));
        return;
    }
    send(command);
}

void CMonitor::send(const SSendCommand &command)
{
    if (m_state != State::Running) {
        if (m_state == State::WaitingForPort)
            report(SHostEvent::Kind::Warning, QStringLiteral("not sent: the port is closed"));
        return;
    }
    if (!m_host.send(command))
        deviceGone(QStringLiteral("the port stopped taking bytes"));
}

void CMonitor::watchPort()
{
    if (!PortPresence::isPresent(m_portName))
        deviceGone(QStringLiteral("the device went away"));
}

void CMonitor::deviceGone(const QString &reason)
{
    if (m_state != State::Running)
        return;
    m_host.close();
    SHostEvent lost = SHostEvent::now(SHostEvent::Kind::Lost);
    lost.port = m_portName;
    lost.text = m_options.reconnect ? reason + QStringLiteral("; waiting for it to come back") : reason;
    onEvent(lost);
    if (!m_options.reconnect) {
        m_exitCode = 1;
        finish();
        return;
    }
    m_state = State::WaitingForPort;
}

void CMonitor::tryReopen()
{
    if (!PortPresence::isPresent(m_portName) || !m_host.open(m_portName, m_options.baudRate))
        return;     // tried again at the next tick
    m_state = State::Running;
    ++m_reopened;
    SHostEvent reopened = SHostEvent::now(SHostEvent::Kind::Reopened);
    reopened.port = m_portName;
    reopened.baudRate = m_options.baudRate;
    onEvent(reopened);
}

void CMonitor::requestEnd()
{
    switch (m_state) {
    case State::Running:
        m_state = State::Settling;
        m_repeatTimer.stop();
        m_durationTimer.stop();
        if (m_device)
            m_device->setStreamPaused(true);
        m_settleProgress = arrivalProgress();
        m_settleClock.start();
        m_settleTimer.start(SettlePollMs);
        settle();
        break;
    case State::WaitingForPort:
    case State::Settling:
        finish();
        break;
    case State::Finished:
        break;
    }
}

bool CMonitor::everythingArrived() const
{
    const CKestrixHost::Counts &host = m_host.counts();
    if (host.bytesOut != host.bytesQueued)
        return false;
    if (!m_device)
        return true;
    if (!m_device->streamIdle())
        return false;
    const CSimulatedDevice::Counts device = m_device->counts();
    return device.bytesReceived == host.bytesOut && device.bytesSent == host.bytesIn
           && device.goodFramesSent() == host.framesIn && device.goodPacketsSent() == host.packetsIn;
}

qint64 CMonitor::arrivalProgress() const
{
    const CKestrixHost::Counts &host = m_host.counts();
    const qint64 deviceReceived = m_device ? m_device->counts().bytesReceived : 0;
    return host.bytesIn + host.framesIn + host.packetsIn + host.bytesOut + deviceReceived;
}

void CMonitor::settle()
{
    if (m_state != State::Settling)
        return;
    if (everythingArrived()) {
        finish();
        return;
    }
    const qint64 progress = arrivalProgress();
    if (progress != m_settleProgress) {
        m_settleProgress = progress;
        m_settleClock.restart();
    } else if (m_settleClock.elapsed() >= SettleStallMs) {
        finish();
    }
}

void CMonitor::finish()
{
    if (m_state == State::Finished)
        return;
    m_settleTimer.stop();
    m_statusTimer.stop();
    m_portTimer.stop();
    m_repeatTimer.stop();
    m_durationTimer.stop();
    const SHostSummary result = summary();
    m_state = State::Finished;
    m_output.writeSummary(result);
    m_output.finish();
    m_host.close();
    if (m_device)
        m_device->stop();
    emit finished(m_exitCode);
}

void CMonitor::endOnError(const QString &reason)
{
    // Kept even once finished: the summary's own write may be what failed.
    if (m_error.isEmpty())
        m_error = reason;
    m_exitCode = 1;
    finish();
}

SHostSummary CMonitor::summary() const
{
    SHostSummary s;
    s.seconds = m_clock.elapsed() / 1000.0;
    s.host = m_host.counts();
    s.reopened = m_reopened;
    if (m_device) {
        s.hasDevice = true;
        s.device = m_device->counts();
    }
    return s;
}
