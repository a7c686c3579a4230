#ifndef CPORTWATCH_H
#define CPORTWATCH_H

#include "hostevent.h"

#include <QObject>
#include <QTimer>

class CKestrixHost;

// Watches the port a host has open. The device goes away when the port's
// path disappears (an unplugged USB adapter, a pseudo-terminal whose other
// end closed) or when the host reports that the port stopped taking bytes.
// Then the host's port is closed and lost() says why; with reconnect on,
// the watch waits for the port to be back and opens it again (reopened()).
//
// Main thread only, beside the host it watches.
class CPortWatch : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Watching, WaitingForPort };

    static constexpr int IntervalMs = 250;

    explicit CPortWatch(CKestrixHost &host, QObject *parent = nullptr);

    // After the host opened the port.
    void watch(const QString &portName, qint32 baudRate);
    // Before the port is there: waits for it and opens it (reopened()).
    void waitFor(const QString &portName, qint32 baudRate);
    void stop();
    void setReconnect(bool on) { m_reconnect = on; }
    bool reconnect() const { return m_reconnect; }
    State state() const { return m_state; }
    QString portName() const { return m_portName; }

    // A send the host refused: the port went away under it.
    void sendFailed();

signals:
    void lost(const SHostEvent &event);
    void reopened(const SHostEvent &event);

private:
    void check();
    void gone(const QString &reason);

    CKestrixHost &m_host;
    QTimer m_timer;
    State m_state = State::Idle;
    QString m_portName;
    qint32 m_baudRate = 0;
    bool m_reconnect = true;
};

#endif // CPORTWATCH_H
