// SPDX-License-Identifier: MIT
#ifndef CPORTBAR_H
#define CPORTBAR_H

#include <kestrix/ikestrixline.h>

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class QToolButton;

// Which port, at which baud, and Open/Close. The list holds the machine's
// ports with their descriptions, after "Simulated device" where there is
// one, then the network ports opened or set lately, the latest first (at
// most MaxRecentNetworkPorts); the port can also be typed (a
// pseudo-terminal's path, a link, rfc2217://HOST:PORT or tcp://HOST:PORT). Baud
// is one of the common rates or a typed one; Enter in either opens it.
// Reconnect says whether a port that is not there, or went away, is waited
// for and opened when it comes. The line's data bits, parity, stop bits and
// flow control go with the rate to the opening, and stay open to change
// while the port is open: a change the user makes is lineSettingsChanged().
// They are chosen in a small panel under a button that names them ("8N1").
//
// Main thread only.
class CPortBar : public QWidget
{
    Q_OBJECT

public:
    static const QString SimulatedDevice; // "Simulated device"
    static constexpr int MaxRecentNetworkPorts = 8;

    explicit CPortBar(bool offerSimulatedDevice, QWidget *parent = nullptr);

    // The port as the library takes it: a path or name, or SimulatedDevice.
    QString port() const;
    void setPort(const QString &port);
    // 0 when the typed rate is not a number above 0.
    qint32 baudRate() const;
    void setBaudRate(qint32 baud);
    bool reconnect() const;
    void setReconnect(bool on);
    // The network ports the list keeps, the latest first; for a window that
    // keeps them from one run to the next.
    QStringList recentNetworkPorts() const { return m_recentNetworkPorts; }
    void setRecentNetworkPorts(const QStringList &ports);
    SLineSettings lineSettings() const;
    // Shows these settings; no lineSettingsChanged() for it.
    void setLineSettings(const SLineSettings &settings);

    // Open becomes Close and the choices lock while a port is open.
    void setOpen(bool open);

public slots:
    void refreshPorts();

signals:
    void openRequested(const QString &port, qint32 baudRate);
    void closeRequested();
    void reconnectChanged(bool on);
    // The user chose another data bits, parity, stop bits or flow control.
    void lineSettingsChanged(const SLineSettings &settings);

private:
    void addLineChoices();
    void requestOpen();
    // A network port goes to the front of the recent ones.
    void rememberNetworkPort(const QString &port);
    void showLineSettings(); // on the button

    const bool m_offerSimulatedDevice;
    QComboBox *m_port;
    QComboBox *m_baud;
    QPushButton *m_refresh;
    QPushButton *m_openClose;
    QCheckBox *m_reconnect;
    QToolButton *m_line; // names the settings, and shows the panel of them
    QWidget *m_linePanel; // a popup, the bar's child
    // Each item's data is its enum's value (the data bits' their number).
    QComboBox *m_dataBits;
    QComboBox *m_parity;
    QComboBox *m_stopBits;
    QComboBox *m_flow;
    QStringList m_recentNetworkPorts;
    bool m_open = false;
    bool m_settingLine = false; // setLineSettings() at work: not the user's change
};

#endif // CPORTBAR_H
