// SPDX-License-Identifier: MIT
#include "chostsession.h"

#include "ckestrixhost.h"
#include "eventformat.h"
#include "portpresence.h"

#include <kestrixwire/networkportname.h>

CHostSession::CHostSession(CKestrixHost &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
    connect(&m_timer, &QTimer::timeout, this, &CHostSession::check);
}

CHostSession::~CHostSession()
{
    m_timer.stop();
    // The host is held by reference and must still exist here.
    m_host.close();
    if (m_device)
        m_device->stop();
}

bool CHostSession::makeDevice(QString *error)
{
    close();
    m_device.reset();
    m_deviceStarted = false;
    if (!m_deviceMaker) {
        *error = QStringLiteral("there is no built-in device here: name a port");
        return false;
    }
    m_device = m_deviceMaker(error);
    return m_device != nullptr;
}

bool CHostSession::open(const QString &portName, qint32 baudRate, IfAbsent ifAbsent, QString *error)
{
    close();
    m_portName = PortPresence::resolved(portName);
    m_baudRate = baudRate;
    m_openedOnce = false;
    // A port that closes itself says so; queued, since the tool says it on
    // its port's thread.
    if (IKestrixLine *line = m_host.line())
        connect(line->lineSignals(), SIGNAL(portLost(QString)), this, SLOT(onPortLost(QString)),
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    if (portName.isEmpty()) {
        if ((!m_device || m_deviceStarted) && !makeDevice(error))
            return false;
        m_portName = m_device->portName();
    } else {
        m_device.reset();
        m_deviceStarted = false;
        if (ifAbsent == IfAbsent::Wait && !PortPresence::isPresent(m_portName)) {
            m_state = State::WaitingForPort;
            m_timer.start(WatchIntervalMs);
            report(SHostEvent::Kind::Info,
                   QStringLiteral("waiting for %1 to appear").arg(EventFormat::printable(m_portName)));
            return true;
        }
    }
    if (openNow())
        return true;
    // A line setting the port refused is the tool's to name; anything else
    // is found by trying the port.
    IKestrixLine *line = m_host.line();
    const QString lineRefusal = line ? line->lineError() : QString();
    *error = QStringLiteral("cannot open the port %1 at %2 baud: %3")
                 .arg(EventFormat::printable(m_portName))
                 .arg(baudRate)
                 .arg(lineRefusal.isEmpty() ? PortPresence::whyNotOpen(m_portName, baudRate) : lineRefusal);
    m_device.reset();
    return false;
}

bool CHostSession::openNow()
{
    // Looked at before the open: a name pointed elsewhere meanwhile is seen
    // at the next look, not taken for the device opened.
    const QString identity = PortPresence::nodeIdentity(m_portName);
    if (!m_host.open(m_portName, m_baudRate))
        return false;
    m_openedIdentity = identity;
    m_state = State::Open;
    // The device's stream starts once its line is open, so its first frames are read.
    if (m_device && !m_deviceStarted) {
        m_device->start();
        m_deviceStarted = true;
    }
    m_timer.start(WatchIntervalMs);
    report(m_openedOnce ? SHostEvent::Kind::Reopened : SHostEvent::Kind::Opened);
    m_openedOnce = true;
    return true;
}

void CHostSession::close()
{
    if (m_state != State::Closed) {
        m_timer.stop();
        // Set before the drain, so a listener that calls sendFailed() from a drained event finds
        // nothing open to lose.
        m_state = State::Closed;
        m_host.close();
        // The tool's last reports arrive queued, the frames and packets
        // before the close are in the inbox: all of it is reported now.
        m_host.drain();
    }
    if (m_device)
        m_device->stop();
}

void CHostSession::sendFailed()
{
    gone(QStringLiteral("the port stopped taking bytes"));
}

void CHostSession::check()
{
    if (m_state == State::Open) {
        if (!PortPresence::isPresent(m_portName))
            gone(QStringLiteral("the device went away"));
        else if (PortPresence::nodeIdentity(m_portName) != m_openedIdentity)
            // A link pointed at a new device, or a node made again for a
            // device plugged in again, within one look: the one open is
            // gone, or soon will be, and the name names the new one.
            gone(QStringLiteral("the name now stands for another device"));
    } else if (m_state == State::WaitingForPort && PortPresence::isPresent(m_portName)) {
        // Or again at the next tick; a server that is down, later each time.
        if (!openNow() && SNetworkPortName::isNetworkName(m_portName))
            m_timer.setInterval(qMin(m_timer.interval() * 2, MaxRetryIntervalMs));
    }
}

void CHostSession::onPortLost(const QString &why)
{
    gone(why);
}

void CHostSession::gone(const QString &reason)
{
    // A refused send and the watch can both notice one loss; the later one finds the state changed
    // and reports nothing.
    if (m_state != State::Open)
        return;
    m_host.close();
    // What came in before the loss is reported before it.
    m_host.drain();
    if (m_reconnect) {
        // The timer runs on, so check() looks for the port every 250 ms.
        m_state = State::WaitingForPort;
    } else {
        m_state = State::Closed;
        m_timer.stop();
    }
    report(SHostEvent::Kind::Lost, m_reconnect ? reason + QStringLiteral("; waiting for it to come back") : reason);
}

void CHostSession::report(SHostEvent::Kind kind, const QString &text)
{
    SHostEvent event = SHostEvent::now(kind);
    event.port = m_portName;
    event.text = text;
    if (kind == SHostEvent::Kind::Opened || kind == SHostEvent::Kind::Reopened)
        event.baudRate = m_baudRate;
    emit portEvent(event);
}
