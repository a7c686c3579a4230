// SPDX-License-Identifier: MIT
#include "cmonitor.h"

#include "cbuiltindevice.h"
#include "ccapturefile.h"
#include "ceventoutput.h"
#include "cmqttpublisher.h"
#include "cpacedsender.h"
#include "eventformat.h"
#include "linecommand.h"
#include "linesettingstext.h"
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
// What is still on its way to the broker when the run ends is waited for
// while the broker takes it, until it has taken nothing for this long.
constexpr int MqttStallMs = 3000;
// The broker's commands go to the device no faster than one every this
// long, and not while this much sent before is still waiting to be written:
// the rest waits in the publisher's bounded queue, or is refused there.
constexpr int RemoteIntervalMs = 20;
constexpr qint64 RemoteBacklogBytes = 8192;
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
    , m_session(m_host)
    , m_line(m_host, m_session)
    , m_capture(m_host)
{
    connect(&m_line, &CHostLine::linesChanged, this, [this](SHostEvent event) {
        event.port = m_portName;
        m_capture.addLinesChanged(event);
        onEvent(event);
    });
    connect(&m_host, &CKestrixHost::hostEvents, this, &CMonitor::onEvents);
    connect(&m_output, &CEventOutput::writeFailed, this, &CMonitor::endOnError);
    connect(&m_output, &CEventOutput::fileWriteFailed, this, &CMonitor::endOnFileError);
    connect(&m_capture, &CCaptureRecorder::failed, this, &CMonitor::endOnFileError);
    connect(&m_statusTimer, &QTimer::timeout, this, [this] {
        if (m_replay)
            watchReplay();
        showStatus();
    });
    connect(&m_files, &CFileSend::fileSent, this, [this](const QString &path, qint64 size) {
        ++m_filesSent;
        SHostEvent sent = SHostEvent::now(SHostEvent::Kind::FileOut);
        sent.text = path;
        sent.count = size;
        onEvent(sent);
    });
    connect(&m_files, &CFileSend::fileFailed, this, [this](const QString &path, const QString &reason) {
        const QString text = QStringLiteral("not sent: the file %1: %2").arg(EventFormat::quoted(path), reason);
        report(SHostEvent::Kind::Warning, text);
        fail(text);
    });
    connect(&m_files, &CFileSend::refused, &m_session, &CHostSession::sendFailed);
    connect(&m_session, &CHostSession::portEvent, this, &CMonitor::onPortEvent);
    if (options.pacing.isPaced()) {
        m_paced = std::make_unique<CPacedSender>(m_host, options.pacing);
        connect(m_paced.get(), &CPacedSender::refused, this, [this](qint64 dropped) {
            m_pacedBytesNotSent += dropped;
            notSent(bytes(dropped), QStringLiteral("the port stopped taking bytes"));
            m_session.sendFailed();
        });
        m_files.setPacing(options.pacing);
    }
    m_session.setReconnect(options.reconnect);
    CBuiltInDevice::Settings simulator;
    simulator.framesPerSecond = options.simulatorRate;
    m_session.setDeviceMaker([simulator](QString *error) -> std::unique_ptr<ISessionDevice> {
        return CBuiltInDevice::create(simulator, error);
    });
    connect(&m_repeatTimer, &QTimer::timeout, this, &CMonitor::sendConfigured);
    connect(&m_durationTimer, &QTimer::timeout, this, &CMonitor::requestEnd);
    connect(&m_settleTimer, &QTimer::timeout, this, &CMonitor::settle);
    connect(&m_remoteTimer, &QTimer::timeout, this, &CMonitor::takeRemoteCommands);
    m_remoteTimer.setSingleShot(true);
    m_durationTimer.setSingleShot(true);
    // Coarse timers, Qt's default, may fire 5 % early: a run of 5 s would end at 4.75.
    m_durationTimer.setTimerType(Qt::PreciseTimer);
    m_repeatTimer.setTimerType(Qt::PreciseTimer);
}

CMonitor::~CMonitor()
{
    // Ended without finish() (start() failed): nothing is reported any more.
    m_state = State::Finished;
    m_session.close();
}

void CMonitor::setReplay(std::unique_ptr<CCaptureFile> capture)
{
    m_replayWarning = capture->warning();
    m_replayLine = capture->header().line;
    m_replayLineRecords = capture->lineRecords();
    // The maker is copied about; the one replay it makes takes the capture.
    auto held = std::make_shared<std::unique_ptr<CCaptureFile>>(std::move(capture));
    CBuiltInDevice::ReplaySettings replay;
    replay.speed = m_options.replaySpeed;
    replay.loop = m_options.replayLoop;
    replay.fromUs = static_cast<qint64>(std::llround(m_options.replayFromSeconds * 1e6));
    m_session.setDeviceMaker([held, replay](QString *error) -> std::unique_ptr<ISessionDevice> {
        if (!*held) {
            *error = QStringLiteral("the capture has been played already");
            return nullptr;
        }
        return CBuiltInDevice::createReplay(std::move(*held), replay, error);
    });
}

bool CMonitor::start(QString *error)
{
    m_clock.start();
    if (!m_host.load(m_options.libraryPath, error)) {
        // It names the user's path, which is shown escaped as every message does.
        *error = EventFormat::printable(*error);
        return false;
    }

    // Applied by the opening below, with the rate; the library checks them
    // against what the port runs at once it is open.
    m_line.attach();
    if (m_options.lineGiven && !m_line.setSettings(m_options.line, error))
        return false;
    m_line.setOutputsAtOpen(m_options.outputsMask, m_options.outputsOn);

    // As the session takes it: ./dev/ttyX is a path from here.
    m_portName = PortPresence::resolved(m_options.portName);
    if (m_portName.isEmpty()) {
        // Made first: the broker's topic is named after its port.
        if (!m_session.makeDevice(error))
            return false;
        // The session's maker makes nothing else.
        m_device = m_session.device();
        m_replay = m_device->replay();
        m_portName = m_device->portName();
        if (m_replay) {
            report(SHostEvent::Kind::Info, QStringLiteral("replaying %1 (%2 s) into %3")
                                               .arg(EventFormat::quoted(m_options.replayPath))
                                               .arg(m_replay->lengthUs() / 1e6, 0, 'f', 1)
                                               .arg(m_portName));
            if (!m_replayWarning.isEmpty()) {
                report(SHostEvent::Kind::Warning,
                       QStringLiteral("%1: %2").arg(EventFormat::quoted(m_options.replayPath), m_replayWarning));
            }
            takeReplayLine();
        } else {
            report(SHostEvent::Kind::Info, QStringLiteral("no --port given: simulated device on %1").arg(m_portName));
        }
    }

    if (m_options.mqtt && !startMqtt(error))
        return false;

    m_statusTimer.start(StatusIntervalMs);
    if (m_options.durationSeconds > 0)
        m_durationTimer.start(static_cast<int>(std::lround(m_options.durationSeconds * 1000)));

    // With --reconnect a port that is not there yet is waited for, as one
    // that goes away is.
    const auto ifAbsent = m_options.reconnect ? CHostSession::IfAbsent::Wait : CHostSession::IfAbsent::Fail;
    m_starting = true;
    const bool opened = m_session.open(m_device ? QString() : m_portName, m_options.baudRate, ifAbsent, error);
    m_starting = false;
    if (!opened) {
        m_device = nullptr; // the session dropped it
        m_replay = nullptr;
        return false;
    }
    if (!m_startFailure.isEmpty()) {
        *error = m_startFailure;
        return false;
    }
    // Before the first bytes: they reach this thread once the run's event
    // loop turns.
    if (!m_options.capturePath.isEmpty()) {
        m_capture.setOthers(otherFilesThan(m_options, QStringLiteral("--capture")));
        if (!m_capture.start(m_options.capturePath, m_portName, m_options.baudRate, error))
            return false;
        report(SHostEvent::Kind::Info,
               QStringLiteral("capturing every byte each way to %1").arg(EventFormat::quoted(m_options.capturePath)));
    }
    return true;
}

bool CMonitor::startMqtt(QString *error)
{
    SMqttSettings settings = m_options.mqttSettings;
    if (settings.device.isEmpty())
        settings.device = MqttSettings::deviceFromPortName(m_portName);
    m_mqtt = std::make_unique<CMqttPublisher>(settings);
    connect(m_mqtt.get(), &CMqttPublisher::commandsWaiting, this, &CMonitor::takeRemoteCommands);
    connect(m_mqtt.get(), &CMqttPublisher::connectionLost, this, [this](const QString &reason) {
        report(SHostEvent::Kind::Warning, QStringLiteral("%1; connecting again").arg(reason));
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
    const SMqttCounts counts = m_mqtt->counts();
    QStringList lost;
    if (counts.dropped.total() > 0)
        lost.append(QStringLiteral("%1 dropped").arg(counts.dropped.total()));
    if (counts.unconfirmed.total() > 0)
        lost.append(QStringLiteral("%1 unconfirmed").arg(counts.unconfirmed.total()));
    return QStringLiteral("  mqtt %1%2")
        .arg(m_mqtt->isConnected() ? QStringLiteral("ok") : QStringLiteral("away"),
             lost.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(lost.join(QStringLiteral(", "))));
}

void CMonitor::onPortEvent(const SHostEvent &event)
{
    switch (event.kind) {
    case SHostEvent::Kind::Opened:
    case SHostEvent::Kind::Reopened:
        portOpened(event);
        break;
    case SHostEvent::Kind::Lost:
        portLost(event);
        break;
    default:
        onEvent(event);
        break;
    }
}

void CMonitor::portOpened(const SHostEvent &opened)
{
    onEvent(opened);
    // Before anything is sent: a board that DTR or RTS resets listens once
    // they are as asked.
    QString why;
    if (!setOutputsAtOpen(&why)) {
        if (!m_everOpened) {
            // A start the port cannot honour ends the run, as the first
            // opening's failure would.
            if (m_starting)
                m_startFailure = why;
            else
                endOnError(why);
            return;
        }
        report(SHostEvent::Kind::Warning, why);
        fail(why);
    }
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
        reportRemoteRefusals(false);
    }
    if (m_replay)
        status += replayStatus();
    if (m_state == State::Settling)
        status.prepend(QStringLiteral("ending (Ctrl-C: now)  "));
    m_output.setStatus(status);
}

void CMonitor::watchReplay()
{
    if (m_state != State::Running)
        return;
    const QString failure = m_replay->failure();
    if (!failure.isEmpty()) {
        const QString text = QStringLiteral("the replay stopped: %1").arg(failure);
        report(SHostEvent::Kind::Warning, text);
        fail(text);
        requestEnd();
    } else if (m_device->streamFinished()) {
        // Played to its end: the run ends once what was played has arrived.
        requestEnd();
    }
}

QString CMonitor::replayStatus() const
{
    return QStringLiteral("  replay %1/%2 s")
        .arg(m_replay->positionUs() / 1e6, 0, 'f', 1)
        .arg(m_replay->lengthUs() / 1e6, 0, 'f', 1);
}

void CMonitor::onEvents(const CHostEventBatch &batch)
{
    for (const SHostEvent &event : batch)
        onEvent(event);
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
    for (const SGivenSend &send : m_options.sends)
        this->send(send.command, send.given);
}

void CMonitor::sendLine(const QString &line)
{
    SLineCommand lineCommand;
    QString lineError;
    switch (LineCommand::parse(line, &lineCommand, &lineError)) {
    case LineCommand::Parsed::NotOne:
        break;
    case LineCommand::Parsed::Command:
        runLineCommand(lineCommand, line.simplified());
        return;
    case LineCommand::Parsed::Wrong:
        report(SHostEvent::Kind::Warning,
               QStringLiteral("not done: %1: %2").arg(EventFormat::quoted(line.simplified()), lineError));
        return;
    }
    SSendCommand command;
    QString error;
    if (parseSendLine(line, &command, &error, SendFiles::Allowed))
        send(command, line.trimmed());
    else
        notSent(line.trimmed(), error);
}

QString CMonitor::whyNotSendable() const
{
    switch (m_state) {
    case State::Running:
        return m_session.isOpen() ? QString() : QStringLiteral("the port is closed");
    case State::Settling:
    case State::Finished:
        return QStringLiteral("the run is ending");
    }
    return QString();
}

void CMonitor::send(const SSendCommand &command, const QString &given)
{
    if (m_state == State::Finished)
        return;
    const QString why = whyNotSendable();
    if (!why.isEmpty()) {
        notSent(given, why);
    } else if (command.kind == SSendCommand::Kind::File) {
        m_files.send(command.path);
    } else if (m_paced && (command.kind == SSendCommand::Kind::Bytes || command.kind == SSendCommand::Kind::Text)) {
        if (!sendPaced(command))
            notSent(given, QStringLiteral("more than %1 wait to be sent at the pace asked")
                               .arg(bytes(CPacedSender::MaxWaitingBytes)));
    } else if (!m_host.send(command)) {
        notSent(given, QStringLiteral("the port stopped taking bytes"));
        m_session.sendFailed();
    }
}

bool CMonitor::sendPaced(const SSendCommand &command)
{
    if (!m_paced->queue(command.bytes))
        return false;
    // Reported as a whole when it is queued, as an unpaced one is sent.
    SHostEvent sent = SHostEvent::now(command.kind == SSendCommand::Kind::Text ? SHostEvent::Kind::TextOut
                                                                               : SHostEvent::Kind::RawOut);
    sent.bytes = command.bytes;
    onEvent(sent);
    return true;
}

void CMonitor::sendKeys(const QByteArray &keys)
{
    if (m_state == State::Finished || keys.isEmpty())
        return;
    const QString why = whyNotSendable();
    const auto given = [&keys] { return QStringLiteral("keys %1").arg(EventFormat::escapedText(keys)); };
    if (!why.isEmpty()) {
        notSent(given(), why);
        return;
    }
    SSendCommand piece;
    piece.kind = SSendCommand::Kind::Bytes;
    piece.piece = true;
    piece.bytes = keys;
    if (m_paced) {
        if (!m_paced->queue(keys))
            notSent(given(), QStringLiteral("more than %1 wait to be sent at the pace asked")
                                 .arg(bytes(CPacedSender::MaxWaitingBytes)));
    } else if (!m_host.send(piece)) {
        notSent(given(), QStringLiteral("the port stopped taking bytes"));
        m_session.sendFailed();
    }
}

void CMonitor::stopPaced(const QString &why)
{
    const qint64 left = m_paced ? m_paced->stop() : 0;
    if (left == 0)
        return;
    m_pacedBytesNotSent += left;
    const QString text = QStringLiteral("not sent: %1 waiting for their pace, %2").arg(bytes(left), why);
    report(SHostEvent::Kind::Warning, text);
    fail(text);
}

QStringList CMonitor::statistics() const
{
    return SummaryFormat::summaryText(summary());
}

void CMonitor::runLineCommand(const SLineCommand &command, const QString &given)
{
    if (m_state == State::Finished)
        return;
    QString why = whyNotSendable();
    QString done;
    if (why.isEmpty()) {
        int lines = 0;
        const QString name = LineSettingsText::lineName(command.line);
        switch (command.kind) {
        case SLineCommand::Kind::Break:
            if (m_line.sendBreak(command.breakMs, &why))
                done = QStringLiteral("break of %1 ms sent").arg(command.breakMs);
            break;
        case SLineCommand::Kind::ToggleOutput:
            if (!m_line.controlLines(&lines, &why))
                break;
            if (m_line.setControlLine(command.line, !(lines & command.line), &why))
                done = QStringLiteral("%1 %2").arg(name, (lines & command.line) ? "off" : "on");
            break;
        case SLineCommand::Kind::SetOutput:
            if (m_line.setControlLine(command.line, command.on, &why))
                done = QStringLiteral("%1 %2").arg(name, command.on ? "on" : "off");
            break;
        case SLineCommand::Kind::ShowLines:
            if (m_line.controlLines(&lines, &why))
                done = QStringLiteral("lines: %1").arg(LineSettingsText::linesText(lines));
            break;
        }
    }
    if (done.isEmpty())
        report(SHostEvent::Kind::Warning, QStringLiteral("not done: %1: %2").arg(EventFormat::quoted(given), why));
    else
        report(SHostEvent::Kind::Info, done);
}

bool CMonitor::setOutputsAtOpen(QString *error)
{
    if (m_line.outputsAtOpenMask() == 0)
        return true;
    QString why;
    if (m_line.applyOutputsAtOpen(&why))
        return true;
    *error = QStringLiteral("cannot set %1 on %2: %3").arg(outputsGiven(), EventFormat::printable(m_portName), why);
    return false;
}

QString CMonitor::outputsGiven() const
{
    QStringList given;
    for (const IKestrixLine::ControlLine line : {IKestrixLine::Dtr, IKestrixLine::Rts}) {
        if (m_line.outputsAtOpenMask() & line)
            given.append(QStringLiteral("--%1 %2").arg(LineSettingsText::lineName(line).toLower(),
                                                       (m_line.outputsAtOpen() & line) ? "on" : "off"));
    }
    return given.join(QLatin1Char(' '));
}

void CMonitor::takeReplayLine()
{
    // A pseudo-terminal keeps the stop bits and the flow control, and runs 8
    // data bits without parity whatever it is asked: those the replay
    // shows, and does not ask for.
    SLineSettings playable = m_replayLine;
    playable.dataBits = 8;
    playable.parity = SLineSettings::Parity::None;
    QString why;
    const bool applied = !m_options.lineGiven && m_line.setSettings(playable, &why);
    if (!applied && m_replayLine == m_line.settings() && m_replayLineRecords == 0)
        return; // nothing to tell: a capture at 8N1, or older than the line's records
    QString text = QStringLiteral("the capture was recorded at %1").arg(LineSettingsText::describe(m_replayLine));
    if (applied && playable != m_replayLine)
        text += QStringLiteral("; the replay's pseudo-terminal runs %1").arg(LineSettingsText::describe(playable));
    else if (!applied && m_replayLine != m_line.settings())
        text += QStringLiteral("; the line runs %1").arg(LineSettingsText::describe(m_line.settings()));
    if (m_replayLineRecords > 0)
        text += QStringLiteral("; not replayed: %1 of the line (a pseudo-terminal has no control lines)")
                    .arg(EventFormat::counted(m_replayLineRecords, "record"));
    report(SHostEvent::Kind::Info, text);
}

void CMonitor::notSent(const QString &given, const QString &why)
{
    // Whatever was asked and not sent makes the run fail, as at the end.
    const QString text = QStringLiteral("not sent: %1: %2").arg(EventFormat::quoted(given), why);
    report(SHostEvent::Kind::Warning, text);
    fail(text);
}

void CMonitor::takeRemoteCommands()
{
    if (!m_mqtt)
        return;
    while (m_state != State::Finished) {
        const bool lineBusy = m_state == State::Running && m_host.counts().bytesOnTheirWay() > RemoteBacklogBytes;
        if (lineBusy || (m_lastRemote.isValid() && m_lastRemote.elapsed() < RemoteIntervalMs)) {
            if (!m_remoteTimer.isActive())
                m_remoteTimer.start(RemoteIntervalMs);
            return;
        }
        SRemoteCommand remote;
        if (!m_mqtt->commands().take(&remote))
            return;
        m_lastRemote.start();
        sendRemote(remote);
    }
}

void CMonitor::sendRemote(const SRemoteCommand &remote)
{
    CRemoteCommands &commands = m_mqtt->commands();
    const QString why = whyNotSendable();
    if (!why.isEmpty()) {
        commands.notSent(remote, why);
    } else if (!m_host.send(remote.command)) {
        commands.notSent(remote, QStringLiteral("the port stopped taking bytes"));
        m_session.sendFailed();
    } else {
        commands.sent();
    }
}

void CMonitor::reportRemoteRefusals(bool all)
{
    if (!m_mqtt)
        return;
    // At the end what is left is said at once.
    const qint64 nowMs = m_clock.elapsed() + (all ? CRemoteCommands::WarningIntervalMs : 0);
    const QString warning = m_mqtt->commands().warning(nowMs);
    if (!warning.isEmpty())
        report(SHostEvent::Kind::Warning, warning);
}

void CMonitor::fail(const QString &reason)
{
    if (m_failure.isEmpty())
        m_failure = reason;
    else if (reason != m_failure)
        ++m_moreFailures;
}

QString CMonitor::error() const
{
    if (m_moreFailures == 0)
        return m_failure;
    return QStringLiteral("%1 (and %2 more failure%3, named in the output)")
        .arg(m_failure)
        .arg(m_moreFailures)
        .arg(m_moreFailures == 1 ? "" : "s");
}

void CMonitor::stopFiles(const QString &why)
{
    const qint64 left = m_files.stop();
    if (left == 0)
        return;
    m_fileBytesNotSent += left;
    const QString text = QStringLiteral("not sent: %1 of files, %2").arg(bytes(left), why);
    report(SHostEvent::Kind::Warning, text);
    fail(text);
}

void CMonitor::portLost(const SHostEvent &lost)
{
    // The session has closed the port.
    stopFiles(QStringLiteral("the port went away"));
    stopPaced(QStringLiteral("the port went away"));
    onEvent(lost);
    if (m_mqtt)
        m_mqtt->setHostState(mqttHostState());
    if (!m_options.reconnect) {
        fail(QStringLiteral("lost the port %1: %2").arg(EventFormat::printable(lost.port), lost.text));
        finish();
    }
}

void CMonitor::requestEnd()
{
    switch (m_state) {
    case State::Running:
        if (!m_session.isOpen()) {
            finish(); // nothing is on its way from a port that is not open
            break;
        }
        m_state = State::Settling;
        m_repeatTimer.stop();
        m_durationTimer.stop();
        stopFiles(QStringLiteral("the run ended first"));
        stopPaced(QStringLiteral("the run ended first"));
        if (m_device)
            m_device->setStreamPaused(true);
        m_settleProgress = arrivalProgress();
        m_settleClock.start();
        m_endClock.start();
        m_settleTimer.start(SettlePollMs);
        showStatus();
        settle();
        break;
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
    const SDeviceCounts device = m_device->counts();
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
           + mqtt.dropped.total() + mqtt.unconfirmed.total() - m_host.parserBacklog();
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
    m_repeatTimer.stop();
    m_durationTimer.stop();
    const bool stalled = m_state == State::Settling;
    // The port closes and what came before it is reported; the simulated
    // device stops, its counts final. The capture then holds all of it.
    m_session.close();
    QString captureError;
    if (m_capture.isRecording() && !m_capture.stop(&captureError))
        fail(captureError);
    stopFiles(QStringLiteral("the run ended first"));
    stopPaced(QStringLiteral("the run ended first"));
    SHostSummary result = summary();
    reportNotSent(result);
    if (m_mqtt) {
        // Settling has waited for the broker as long as it took anything.
        m_mqtt->flush(stalled ? 0 : MqttStallMs);
        m_mqtt->commands().dropWaiting(QStringLiteral("the run ended first"));
        reportRemoteRefusals(true);
        result.hasMqtt = true;
        result.mqtt = m_mqtt->counts();
        result.hasCommands = m_options.mqttSettings.commands;
        result.commands = m_mqtt->commands().counts();
    }
    m_state = State::Finished;
    m_output.writeSummary(result);
    if (m_mqtt)
        m_mqtt->end(SummaryFormat::summaryJson(result).toUtf8(), mqttHostState());
    m_output.finish();
    emit finished(m_failure.isEmpty() ? 0 : 1);
}

void CMonitor::reportNotSent(const SHostSummary &result)
{
    // Ended before everything was written (a second Ctrl-C, say), files not
    // sent to the end, or the device did not get it all: a run that did not
    // send what it was asked to has failed.
    // Each file's warning is out already.
    QStringList failures;
    if (!m_everOpened && !m_options.sends.isEmpty())
        failures.append(QStringLiteral("not sent: what the command line asked to send, the port never opened"));
    if (result.host.bytesUnwritten() > 0)
        failures.append(QStringLiteral("not sent: %1 queued for sending and not reported written")
                            .arg(bytes(result.host.bytesUnwritten())));
    if (result.hasDevice && result.lostBytesToDevice() > 0)
        failures.append(QStringLiteral("not received: %1 reported written did not reach the %2")
                            .arg(bytes(result.lostBytesToDevice()),
                                 m_replay ? QStringLiteral("replay") : QStringLiteral("simulated device")));
    for (const QString &failure : failures) {
        report(SHostEvent::Kind::Warning, failure);
        fail(failure);
    }
}

void CMonitor::endOnError(const QString &reason)
{
    // Kept even once finished: the summary's own write may be what failed.
    fail(reason);
    finish();
}

void CMonitor::endOnFileError(const QString &reason)
{
    // A file of the run failed, not the output: the output says so too.
    report(SHostEvent::Kind::Error, reason);
    endOnError(reason);
}

SHostSummary CMonitor::summary() const
{
    SHostSummary s;
    s.seconds = m_clock.elapsed() / 1000.0;
    s.baudRate = m_options.baudRate;
    s.line = m_line.settings();
    s.outputsMask = m_line.outputsAtOpenMask();
    s.outputsOn = m_line.outputsAtOpen();
    s.host = m_host.counts();
    s.reopened = m_reopened;
    s.bytesNotSent = s.host.bytesUnwritten() + m_fileBytesNotSent + m_pacedBytesNotSent;
    s.filesSent = m_filesSent;
    s.framesNotShown = m_framesNotShown;
    s.packetsNotShown = m_packetsNotShown;
    s.bytesNotShown = m_bytesNotShown;
    if (m_device) {
        s.hasDevice = true;
        s.device = m_device->counts();
    }
    if (m_replay) {
        s.hasReplay = true;
        s.replayPath = m_options.replayPath;
        s.replayPositionUs = m_replay->positionUs();
        s.replayLengthUs = m_replay->lengthUs();
        s.replayPasses = m_replay->passes();
    }
    if (!m_options.capturePath.isEmpty()) {
        s.hasCapture = true;
        s.capturePath = m_options.capturePath;
        // What the file holds: all that was taken, unless a write failed.
        s.capturedIn = m_capture.writer().receivedInFile();
        s.capturedOut = m_capture.writer().sentInFile();
    }
    return s;
}
