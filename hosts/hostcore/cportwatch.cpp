/*
 * A timer drives a small state machine: while watching, a tick looks for the port by name, and
 * while waiting, a tick tries to open it again. A missing port and a refused send both end in
 * gone(), which closes the host's port and then waits or stops.
 */
#include "cportwatch.h"

#include "ckestrixhost.h"
#include "portpresence.h"

CPortWatch::CPortWatch(CKestrixHost &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
    connect(&m_timer, &QTimer::timeout, this, &CPortWatch::check);
}

void CPortWatch::watch(const QString &portName, qint32 baudRate)
{
    m_portName = portName;
    m_baudRate = baudRate;
    m_state = State::Watching;
    m_timer.start(IntervalMs);
}

void CPortWatch::waitFor(const QString &portName, qint32 baudRate)
{
    watch(portName, baudRate);
    // Set after watch(), which leaves the state at Watching.
    m_state = State::WaitingForPort;
}

void CPortWatch::stop()
{
    m_timer.stop();
    m_state = State::Idle;
}

void CPortWatch::sendFailed()
{
    gone(QStringLiteral("the port stopped taking bytes"));
}

void CPortWatch::check()
{
    if (m_state == State::Watching) {
        if (!PortPresence::isPresent(m_portName))
            gone(QStringLiteral("the device went away"));
        return;
    }
    if (m_state != State::WaitingForPort || !PortPresence::isPresent(m_portName)
        || !m_host.open(m_portName, m_baudRate))
        return; // tried again at the next tick
    m_state = State::Watching;
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::Reopened);
    event.port = m_portName;
    event.baudRate = m_baudRate;
    emit reopened(event);
}

void CPortWatch::gone(const QString &reason)
{
    // A refused send and the next tick can both notice one loss; the first leaves Watching, so the
    // second ends here.
    if (m_state != State::Watching)
        return;
    m_host.close();
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::Lost);
    event.port = m_portName;
    event.text = m_reconnect ? reason + QStringLiteral("; waiting for it to come back") : reason;
    if (m_reconnect) {
        m_state = State::WaitingForPort;
    } else {
        m_state = State::Idle;
        m_timer.stop();
    }
    // Emitted last, so a slot that calls stop() or watch() has the final word on the state.
    emit lost(event);
}
