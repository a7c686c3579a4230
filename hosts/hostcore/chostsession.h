// SPDX-License-Identifier: MIT
#ifndef CHOSTSESSION_H
#define CHOSTSESSION_H

#include "hostevent.h"
#include "isessiondevice.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class CKestrixHost;

// The life of a host's port, the same for every host of ours: opening a port
// or the device the host plays itself, watching it while it is open, closing
// it, and draining what the tool said before the close. It keeps one state
// and reports every change of it as an event (portEvent()).
//
// A port's name is taken as picocom and tio take it (PortPresence::resolved():
// ./dev/ttyX is a path from the working directory). The device goes away
// when the port's path disappears (an unplugged USB adapter, a
// pseudo-terminal whose other end closed), when the name stands for another
// device than the one opened (a link that udev or socat point at a new
// device on a fast replug, a node made again, within one look), when the
// tool says its port closed itself (a network port's connection lost,
// through the line extension's portLost), or when the host finds that the
// port stopped taking bytes (sendFailed()). The port is then closed
// and the event Lost says why; with reconnect on, the session waits for the
// port to be back and opens it again (Reopened); a network port, which is
// looked for by connecting to it, is tried less and less often, up to
// every MaxRetryIntervalMs. A port that is not there when it is opened can
// be waited for the same way.
//
// Main thread only, beside the host it drives. Close it before the host's
// listeners go away: the destructor stops what is left without reporting it.
class CHostSession : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Closed,
        Open,
        WaitingForPort, // gone, or not there yet: looked for again and opened when it is back
    };
    // What open() does with a port that is not there.
    enum class IfAbsent { Fail, Wait };
    // Makes the device the host plays itself; null with a one-line reason.
    using DeviceMaker = std::function<std::unique_ptr<ISessionDevice>(QString *error)>;

    static constexpr int WatchIntervalMs = 250;
    static constexpr int MaxRetryIntervalMs = 8000;

    explicit CHostSession(CKestrixHost &host, QObject *parent = nullptr);
    ~CHostSession() override;

    // The host's built-in device, where it has one to offer; without it
    // opening the built-in device fails.
    void setDeviceMaker(DeviceMaker maker) { m_deviceMaker = std::move(maker); }
    bool canPlayDevice() const { return static_cast<bool>(m_deviceMaker); }

    // Makes the built-in device ahead of open(), for a host that needs its
    // port's name first; its stream starts once open() has opened its line.
    bool makeDevice(QString *error);
    // Closes what is open, then opens portName at baudRate; an empty name is
    // the built-in device (made now, unless makeDevice() just made it). The
    // event Opened follows, or with IfAbsent::Wait and a port not there yet
    // Info ("waiting for PORT to appear") and Opened once it is. False with
    // a one-line reason, the state Closed.
    bool open(const QString &portName, qint32 baudRate, IfAbsent ifAbsent, QString *error);
    // Stops watching and waiting, closes the port, reports what the tool
    // said and delivered before it (CKestrixHost::drain), and stops the
    // built-in device. Its counts stay readable until the next open().
    void close();

    // Whether a port that goes away is waited for; for the next loss.
    void setReconnect(bool on) { m_reconnect = on; }
    bool reconnect() const { return m_reconnect; }
    // The host refused a send: the port went away under it.
    void sendFailed();

    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::Open; }
    QString portName() const { return m_portName; }
    qint32 baudRate() const { return m_baudRate; }
    // The built-in device of the last open() of it, made by the host's maker;
    // null for a port.
    ISessionDevice *device() const { return m_device.get(); }

signals:
    // Opened (the first time the port opens after open()), Reopened (after
    // a loss), Lost (text: why) and Info (text: what it waits for); each
    // with the port. The state has changed when it comes.
    void portEvent(const SHostEvent &event);

private slots:
    void onPortLost(const QString &why);

private:
    bool openNow();
    void check();
    void gone(const QString &reason);
    void report(SHostEvent::Kind kind, const QString &text = QString());

    CKestrixHost &m_host;
    DeviceMaker m_deviceMaker;
    std::unique_ptr<ISessionDevice> m_device;
    bool m_deviceStarted = false;
    QTimer m_timer; // the watch while open, the retries while waiting
    State m_state = State::Closed;
    QString m_portName;
    QString m_openedIdentity; // what the name stood for when it was opened
    qint32 m_baudRate = 0;
    bool m_reconnect = true;
    bool m_openedOnce = false; // since open(): the next open is a reopening
};

#endif // CHOSTSESSION_H
