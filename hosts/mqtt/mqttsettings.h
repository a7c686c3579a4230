#ifndef MQTTSETTINGS_H
#define MQTTSETTINGS_H

#include <QByteArray>
#include <QString>

// Where a host publishes its events over MQTT, and how.
//
// The topics are PREFIX/DEVICE/LEAF: the leaf is the event's name (frame,
// packet, sent, opened, ...), "status" for the retained state of the host and
// "send" for commands, when they are taken.
//
// Credentials never come from the command line, where any user of the
// machine sees them: the user name is a setting, the password is read from
// a file or from the environment variable named by PasswordVariable, and is
// never kept in the settings.
struct SMqttSettings
{
    static constexpr quint16 DefaultPort = 1883;
    static constexpr quint16 DefaultTlsPort = 8883;
    static constexpr int DefaultQueueEvents = 100000;
    static constexpr int MaxQueueEvents = 10000000;
    static constexpr const char *PasswordVariable = "KESTRIX_MQTT_PASSWORD";

    QString host;
    quint16 port = DefaultPort;
    bool tls = false; // mqtts://
    QString prefix = QStringLiteral("kestrix");
    QString device; // topic-safe; empty: made from the port's name
    int qos = 0; // 0 or 1
    QString user; // empty: no user name
    QString passwordFile; // empty: the password, if any, from PasswordVariable
    QString caFile; // mqtts:// only; empty: the system's certificates
    bool commands = false; // take send lines from PREFIX/DEVICE/send
    int queueEvents = DefaultQueueEvents; // held while the broker is away

    // The broker's address as the user gave it, without credentials: for messages.
    QString url() const;
    QString topic(const QString &leaf) const;
};

namespace MqttSettings {

// mqtt://host[:port][/prefix] or mqtts://...; the prefix may have several
// levels ("lab/rig1") and is "kestrix" when left out. False with a one-line
// reason; a user name or password in the address is refused.
bool parseUrl(const QString &url, SMqttSettings *settings, QString *error);

// A port's name as one topic level: without /dev/ or \\.\ before it, every
// character but letters, digits, '.', '_' and '-' made '_'.
QString deviceFromPortName(const QString &portName);
// A name given for the device: one topic level of those characters only.
bool isDeviceName(const QString &name);

// The password for settings.user: the first line of passwordFile, else the
// environment variable, else none (*password stays null). False with a
// one-line reason that never holds the password.
bool readPassword(const SMqttSettings &settings, QByteArray *password, QString *error);

} // namespace MqttSettings

#endif // MQTTSETTINGS_H
