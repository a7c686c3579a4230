// SPDX-License-Identifier: MIT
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
    static constexpr qint64 DefaultQueueBytes = 64 * 1024 * 1024;
    static constexpr qint64 MinQueueBytes = 1024;
    static constexpr qint64 MaxQueueBytes = 16LL * 1024 * 1024 * 1024;
    static constexpr const char *PasswordVariable = "KESTRIX_MQTT_PASSWORD";
    // The most MQTT carries in its password field.
    static constexpr int MaxPasswordBytes = 65535;
    // A client id ("kestrix:PREFIX/DEVICE") and a topic are MQTT strings
    // too, of at most 65535 bytes: the prefix and the device share that.
    static constexpr int MaxPrefixBytes = 32767;
    static constexpr int MaxDeviceBytes = 1024;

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
    qint64 queueBytes = DefaultQueueBytes; // of events held while the broker is away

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
// character but letters, digits, '.', '_' and '-' made '_', and its end kept
// where it is longer than MaxDeviceBytes.
QString deviceFromPortName(const QString &portName);
// A name given for the device: one topic level of those characters only,
// at most MaxDeviceBytes long.
bool isDeviceName(const QString &name);

// A size in bytes: digits, then K, M or G (KiB, MiB, GiB; "64M", "512KiB"),
// or none for bytes. False when it is not one or does not fit.
bool parseSize(const QString &text, qint64 *bytes);

// The password for settings.user: the first line of passwordFile, else the
// environment variable, else none (*password stays null). A file that other
// users may read or change is refused, as ssh refuses such a private key,
// and so is a password longer than MQTT carries: never cut short. False
// with a one-line reason that never holds the password.
bool readPassword(const SMqttSettings &settings, QByteArray *password, QString *error);

} // namespace MqttSettings

#endif // MQTTSETTINGS_H
