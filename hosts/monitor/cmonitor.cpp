#include "cmonitor.h"

#include "cbuiltindevice.h"
#include "ceventoutput.h"
#include "cmqttpublisher.h"
#include "eventformat.h"
#include "portpresence.h"
#include "summaryformat.h"

#include <cmath>

namespace {

QString bytes(qint64 count)
{
    return QStringLiteral("%1 byte%2").arg(count).arg(count == 1 ? "" : "s");
}

constexpr int StatusIntervalMs = 250;
constexpr int SettlePollMs = 20;
// The end waits for what is on its way for as long as it keeps arriving, and
// gives up once nothing has moved for this long.
constexpr int SettleStallMs = 3000;
// What is still on its way to the broker when the run ends gets this long.
constexpr int MqttFlushMs = 3000;
// What is received after the end is shown for this long; after it, what an
// output that is far behind has not shown yet is counted and not shown, so
// that the run ends about when it was asked to at any output speed.
constexpr int ShownAfterEndMs = 500;

} // namespace

CMonitor::CMonitor(const SMonitorOptions &options, CEventOutput &output, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_output(output)
    , m_files(m_host, options.baudRate)
    , m_watch(m_host)
{
    connect(&m_host, &CKestrixHost::hostEvent, this, &CMonitor::onEvent);
    connect(&m_output, &CEventOutput::writeFailed, this, &CMonitor::endOnError);
    connect(&m_statusTimer, &QTimer::timeout, this, &CMonitor::showStatus);
    connect(&m_files, &CFileSend::fileSent, this, [this](const QString &path, qint64 size) {
        ++m_filesSent;
        SHostEvent sent = SHostEvent::now(SHostEvent::Kind::FileOut);
        sent.text = path;
        sent.count = size;
        onEvent(sent);
    });
    connect(&m_files, &CFileSend::fileFailed, this, [this](const QString &path, const QString &reason) {
        report(SHostEvent::Kind::Warning,
               QStringLiteral("not sent: the file %1: %2").arg(EventFormat::quoted(path), reason));
        m_exitCode = 1;
    });
    connect(&m_files, &CFileSend::refused, &m_watch, &CPortWatch::sendFailed);
    connect(&m_watch, &CPortWatch::lost, this, &CMonitor::portLost);
    connect(&m_watch, &CPortWatch::reopened, this, &CMonitor::portOpened);
    m_watch.setReconnect(options.reconnect);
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
        CBuiltInDevice::Settings settings;
        settings.framesPerSecond = m_options.simulatorRate;
        m_device = CBuiltInDevice::create(settings, error);
        if (!m_device)
            return false;
        m_portName = m_device->portName();
        report(SHostEvent::Kind::Info, QStringLiteral("no --port given: simulated device on %1").arg(m_portName));
    }

    if (m_options.mqtt && !startMqtt(error))
        return false;

    m_statusTimer.start(StatusIntervalMs);
    if (m_options.durationSeconds > 0)
        m_durationTimer.start(static_cast<int>(std::lround(m_options.durationSeconds * 1000)));

    // With --reconnect a port that is not there yet is waited for, as one
    // that goes away is.
    if (!m_device && m_options.reconnect && !PortPresence::isPresent(m_portName)) {
        report(SHostEvent::Kind::Info,
               QStringLiteral("waiting for %1 to appear").arg(EventFormat::printable(m_portName)));
        m_state = State::WaitingForPort;
        m_watch.waitFor(m_portName, m_options.baudRate);
        return true;
    }
    if (!m_host.open(m_portName, m_options.baudRate)) {
        *error = QStringLiteral("cannot open the port %1 at %2 baud: %3")
                     .arg(EventFormat::printable(m_portName))
                     .arg(m_options.baudRate)
                     .arg(PortPresence::whyNotOpen(m_portName, m_options.baudRate));
        return false;
    }
    portOpened();

    // The device starts once the port is open, so its first frames are read.
    if (m_device)
        m_device->start();
    else
        m_watch.watch(m_portName, m_options.baudRate);
    return true;
}

bool CMonitor::startMqtt(QString *error)
{
    SMqttSettings settings = m_options.mqttSettings;
    if (settings.device.isEmpty())
        settings.device = MqttSettings::deviceFromPortName(m_portName);
    m_mqtt = std::make_unique<CMqttPublisher>(settings);
    connect(m_mqtt.get(), &CMqttPublisher::commandReceived, this, &CMonitor::sendRemoteLine);
    connect(m_mqtt.get(), &CMqttPublisher::connectionLost, this, [this](const QString &reason) {
        report(SHostEvent::Kind::Warning, QStringLiteral("the broker went away: %1; connecting again").arg(reason));
    });
    connect(m_mqtt.get(), &CMqttPublisher::connectionMadeAgain, this,
            [this] { report(SHostEvent::Kind::Info, QStringLiteral("connected to the broker again")); });
    if (!m_mqtt->start(mqttHostState(), error))
        return false;
    report(SHostEvent::Kind::Info,
           QStringLiteral("publishing to %1: %2%3")
               .arg(settings.url(), settings.topic(QStringLiteral("#")),
                    settings.commands
                        ? QStringLiteral(", sending what comes on %1").arg(settings.topic(QStringLiteral("send")))
                        : QString()));
    return true;
}

SMqttHostState CMonitor::mqttHostState() const
{
    return {m_portName, m_host.isOpen(), m_host.counts()};
}

QString CMonitor::mqttStatus() const
{
    const qint64 dropped = m_mqtt->counts().dropped.total();
    return QStringLiteral("  mqtt %1%2")
        .arg(m_mqtt->isConnected() ? QStringLiteral("ok") : QStringLiteral("away"),
             dropped > 0 ? QStringLiteral(" (%1 dropped)").arg(dropped) : QString());
}

void CMonitor::portOpened()
{
    m_state = State::Running;
    SHostEvent opened = SHostEvent::now(m_everOpened ? SHostEvent::Kind::Reopened : SHostEvent::Kind::Opened);
    opened.port = m_portName;
    opened.baudRate = m_options.baudRate;
    onEvent(opened);
    if (m_mqtt)
        m_mqtt->setHostState(mqttHostState());
    if (m_everOpened) {
        ++m_reopened;
        return;
    }
    // The first time only: the sends of the command line, and their repeats.
    m_everOpened = true;
    sendConfigured();
    if (m_options.repeatMs > 0)
        m_repeatTimer.start(m_options.repeatMs);
}

void CMonitor::showStatus()
{
    const CKestrixHost::Counts &counts = m_host.counts();
    QString status = m_status.update(counts.bytesIn, counts.bytesOut, counts.framesIn, counts.packetsIn);
    const QString file = m_files.progress();
    if (!file.isEmpty())
        status += QStringLiteral("  ") + file;
    if (m_mqtt) {
        m_mqtt->setHostState(mqttHostState());
        status += mqttStatus();
    }
    if (m_state == State::Settling)
        status.prepend(QStringLiteral("ending (Ctrl-C: now)  "));
    m_output.setStatus(status);
}

void CMonitor::onEvent(const SHostEvent &event)
{
    if (m_state == State::Finished)
        return;
    if (m_state == State::Settling && m_endClock.elapsed() >= ShownAfterEndMs && countNotShown(event))
        return;
    m_output.write(event);
    // The raw bytes go to the broker when they are shown.
    const bool bytes = EventFormat::topic(event.kind) == EventFormat::Topic::Bytes;
    if (m_mqtt && (!bytes || m_options.hex || m_options.text))
        m_mqtt->publish(event);
}

bool CMonitor::countNotShown(const SHostEvent &event)
{
    if (m_options.quiet)
        return false; // the output shows none of these anyway
    switch (event.kind) {
    case SHostEvent::Kind::FrameIn:
        ++m_framesNotShown;
        return true;
    case SHostEvent::Kind::PacketIn:
        ++m_packetsNotShown;
        return true;
    case SHostEvent::Kind::BytesIn:
        if (m_options.hex || m_options.text)
            m_bytesNotShown += event.bytes.size();
        return true;
    default:
        return false;
    }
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

bool CMonitor::parseLine(const QString &line, const QString &from, SendFiles files, SSendCommand *command)
{
    QString error;
    if (parseSendLine(line, command, &error, files))
        return true;
    report(SHostEvent::Kind::Warning,
           QStringLiteral("not sent: %1%2: %3").arg(EventFormat::quoted(line.trimmed()), from, error));
    return false;
}

void CMonitor::sendLine(const QString &line)
{
    SSendCommand command;
    if (parseLine(line, QString(), SendFiles::Allowed, &command))
        send(command);
}

void CMonitor::sendRemoteLine(const QString &line)
{
    // A file would be read on this machine at the word of whoever may
    // publish on the topic.
    SSendCommand command;
    if (parseLine(line, QStringLiteral(" from the broker"), SendFiles::Refused, &command))
        send(command);
}

void CMonitor::send(const SSendCommand &command)
{
    // Whatever was asked and not sent makes the run fail, as at the end.
    if (m_state != State::Running) {
        if (m_state == State::Finished)
            return;
        report(SHostEvent::Kind::Warning, m_state == State::Settling ? QStringLiteral("not sent: the run is ending")
                                                                     : QStringLiteral("not sent: the port is closed"));
        m_exitCode = 1;
        return;
    }
    if (command.kind == SSendCommand::Kind::File) {
        m_files.send(command.path);
    } else if (!m_host.send(command)) {
        report(SHostEvent::Kind::Warning, QStringLiteral("not sent: the port stopped taking bytes"));
        m_exitCode = 1;
        m_watch.sendFailed();
    }
}

void CMonitor::stopFiles(const QString &why)
{
    const qint64 left = m_files.stop();
    if (left == 0)
        return;
    m_fileBytesNotSent += left;
    report(SHostEvent::Kind::Warning, QStringLiteral("not sent: %1 of files, %2").arg(bytes(left), why));
}

void CMonitor::portLost(const SHostEvent &lost)
{
    // The watch has closed the port.
    stopFiles(QStringLiteral("the port went away"));
    onEvent(lost);
    if (m_mqtt)
        m_mqtt->setHostState(mqttHostState());
    if (!m_options.reconnect) {
        m_exitCode = 1;
        finish();
        return;
    }
    m_state = State::WaitingForPort;
}

void CMonitor::requestEnd()
{
    switch (m_state) {
    case State::Running:
        m_state = State::Settling;
        m_watch.stop();
        m_repeatTimer.stop();
        m_durationTimer.stop();
        stopFiles(QStringLiteral("the run ended first"));
        if (m_device)
            m_device->setStreamPaused(true);
        m_settleProgress = arrivalProgress();
        m_settleClock.start();
        m_endClock.start();
        m_settleTimer.start(SettlePollMs);
        showStatus();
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
    if (host.bytesOnTheirWay() > 0)
        return false;
    // A broker that is away is not waited for: what it did not get is
    // counted as dropped.
    if (m_mqtt && m_mqtt->isConnected() && m_mqtt->counts().onTheirWay() > 0)
        return false;
    if (!m_device)
        return true;
    if (!m_device->streamIdle())
        return false;
    const CBuiltInDevice::Counts device = m_device->counts();
    return device.bytesReceived == host.bytesOut && device.bytesSent == host.bytesIn
           && device.goodFramesSent() == host.framesIn && device.goodPacketsSent() == host.packetsIn;
}

qint64 CMonitor::arrivalProgress() const
{
    const CKestrixHost::Counts &host = m_host.counts();
    const qint64 deviceReceived = m_device ? m_device->counts().bytesReceived : 0;
    const SMqttCounts mqtt = m_mqtt ? m_mqtt->counts() : SMqttCounts();
    // The packet parser working through its backlog is progress too: the
    // frames wait for it.
    return host.bytesIn + host.framesIn + host.packetsIn + host.bytesOut + deviceReceived + mqtt.published
           + mqtt.dropped.total() - m_host.parserBacklog();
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
    m_watch.stop();
    m_repeatTimer.stop();
    m_durationTimer.stop();
    m_host.close();
    m_host.drain();
    stopFiles(QStringLiteral("the run ended first"));
    SHostSummary result = summary();
    reportNotSent(result);
    if (m_mqtt) {
        m_mqtt->flush(MqttFlushMs);
        result.hasMqtt = true;
        result.mqtt = m_mqtt->counts();
    }
    m_state = State::Finished;
    m_output.writeSummary(result);
    if (m_mqtt)
        m_mqtt->end(SummaryFormat::summaryJson(result).toUtf8(), mqttHostState());
    m_output.finish();
    if (m_device)
        m_device->stop();
    emit finished(m_exitCode);
}

void CMonitor::reportNotSent(const SHostSummary &result)
{
    // Ended before everything was written (a second Ctrl-C, say), files not
    // sent to the end, or the device did not get it all: a run that did not
    // send what it was asked to has failed.
    if (m_fileBytesNotSent > 0)
        m_exitCode = 1; // each file's warning is out already
    if (!m_everOpened && !m_options.sends.isEmpty()) {
        report(SHostEvent::Kind::Warning, QStringLiteral("not sent: what the command line asked to send, the port "
                                                         "never opened"));
        m_exitCode = 1;
    }
    if (result.host.bytesUnwritten() > 0) {
        report(SHostEvent::Kind::Warning, QStringLiteral("not sent: %1 queued for sending and not reported written")
                                              .arg(bytes(result.host.bytesUnwritten())));
        m_exitCode = 1;
    }
    if (result.hasDevice && result.lostBytesToDevice() > 0) {
        report(SHostEvent::Kind::Warning,
               QStringLiteral("not received: %1 reported written did not reach the simulated device")
                   .arg(bytes(result.lostBytesToDevice())));
        m_exitCode = 1;
    }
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
    s.bytesNotSent = s.host.bytesUnwritten() + m_fileBytesNotSent;
    s.filesSent = m_filesSent;
    s.framesNotShown = m_framesNotShown;
    s.packetsNotShown = m_packetsNotShown;
    s.bytesNotShown = m_bytesNotShown;
    if (m_device) {
        s.hasDevice = true;
        s.device = m_device->counts();
    }
    return s;
}
