// SPDX-License-Identifier: MIT
#ifndef CPORTBAR_H
#define CPORTBAR_H

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;

// Which port, at which baud, and Open/Close. The list holds the machine's
// ports with their descriptions, after "Simulated device" where there is
// one; the port can also be typed (a pseudo-terminal's path, a link). Baud
// is one of the common rates or a typed one; Enter in either opens it.
// Reconnect says whether a port that is not there, or went away, is waited
// for and opened when it comes.
//
// Main thread only.
class CPortBar : public QWidget
{
    Q_OBJECT

public:
    static const QString SimulatedDevice; // "Simulated device"

    explicit CPortBar(bool offerSimulatedDevice, QWidget *parent = nullptr);

    // The port as the library takes it: a path or name, or SimulatedDevice.
    QString port() const;
    void setPort(const QString &port);
    // 0 when the typed rate is not a number above 0.
    qint32 baudRate() const;
    void setBaudRate(qint32 baud);
    bool reconnect() const;
    void setReconnect(bool on);

    // Open becomes Close and the choices lock while a port is open.
    void setOpen(bool open);

public slots:
    void refreshPorts();

signals:
    void openRequested(const QString &port, qint32 baudRate);
    void closeRequested();
    void reconnectChanged(bool on);

private:
    const bool m_offerSimulatedDevice;
    QComboBox *m_port;
    QComboBox *m_baud;
    QPushButton *m_refresh;
    QPushButton *m_openClose;
    QCheckBox *m_reconnect;
    bool m_open = false;
};

#endif // CPORTBAR_H
