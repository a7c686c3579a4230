// SPDX-License-Identifier: MIT
#include "mqttsettings.h"

#include "eventformat.h"
#include "privatefile.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <limits>

namespace {

// Returns false so that a check can set its reason and leave in one statement. error is written
// without a test and must not be null.
bool fail(QString *error, const QString &reason)
{
    *error = reason;
    return false;
}

// Topic levels of a prefix: no wildcard, no empty level, and not one of the
// broker's own ($SYS/...).
bool isPrefix(const QString &prefix)
{
    if (prefix.isEmpty() || prefix.startsWith(QLatin1Char('$')))
        return false;
    // split() keeps empty parts, so "lab//rig1" gives an empty level in the middle and is refused.
    for (const QString &level : prefix.split(QLatin1Char('/'))) {
        if (level.isEmpty() || level.contains(QLatin1Char('+')) || level.contains(QLatin1Char('#'))
            || level.contains(QChar(0)))
            return false;
    }
    return true;
}

} // namespace

QString SMqttSettings::url() const
{
    const bool ipv6 = host.contains(QLatin1Char(':'));
    return QStringLiteral("%1://%2:%3/%4")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"),
             ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host)
        .arg(port)
        .arg(prefix);
}

// Joins the parts unchecked: prefix and device must already be valid, and device filled in, or the
// topic gets an empty level.
QString SMqttSettings::topic(const QString &leaf) const
{
    return prefix + QLatin1Char('/') + device + QLatin1Char('/') + leaf;
}

namespace MqttSettings {

bool parseUrl(const QString &text, SMqttSettings *settings, QString *error)
{
    // StrictMode makes a malformed address invalid where the default mode would try to mend it.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")))
        return fail(error, QStringLiteral("not a broker's address (mqtt://host[:port]/prefix or mqtts://...): %1")
                               .arg(EventFormat::quoted(text)));
    // Anything after the user name would show in the process list.
    if (!url.userInfo().isEmpty())
        return fail(error,
                    QStringLiteral("the broker's address holds a user or password: give the user with --mqtt-user "
                                   "and the password in %1 or a file (--mqtt-password-file)")
                        .arg(QLatin1String(SMqttSettings::PasswordVariable)));
    if (url.host().isEmpty())
        return fail(error, QStringLiteral("the broker's address has no host: %1").arg(EventFormat::quoted(text)));
    if (url.hasQuery() || url.hasFragment())
        return fail(error,
                    QStringLiteral("the broker's address has a query or fragment: %1").arg(EventFormat::quoted(text)));

    // Worked on as a copy, so a refusal further down leaves *settings as it was. Fields that the
    // address does not name, such as qos or user, carry over.
    SMqttSettings parsed = *settings;
    parsed.tls = scheme == QLatin1String("mqtts");
    parsed.host = url.host();
    parsed.port =
        static_cast<quint16>(url.port(parsed.tls ? SMqttSettings::DefaultTlsPort : SMqttSettings::DefaultPort));
    // port() without a default is -1 when the address names none, so 0 here means that it was
    // written out.
    if (url.port() == 0)
        return fail(error, QStringLiteral("the broker's port is 0: %1").arg(EventFormat::quoted(text)));
    QString prefix = url.path();
    // Slashes at both ends are dropped, so "/lab/rig1/" becomes "lab/rig1"; double ones inside
    // stay and are refused by isPrefix().
    while (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    // Without a path the prefix already in the settings stays, "kestrix" unless it was changed
    // before.
    if (!prefix.isEmpty())
        parsed.prefix = prefix;
    // Said before the prefix is quoted: a message holds no 70,000 characters.
    const int prefixBytes = parsed.prefix.toUtf8().size();
    // Counted in UTF-8 bytes, as MQTT does: 20,000 letters of two bytes each are 40,000 bytes and
    // too long, though fewer than 32,767 characters.
    if (prefixBytes > SMqttSettings::MaxPrefixBytes)
        return fail(error, QStringLiteral("the topic prefix is %1 bytes long, more than the %2 a monitor takes (MQTT "
                                          "carries a client id and a topic of at most 65535 bytes)")
                               .arg(prefixBytes)
                               .arg(SMqttSettings::MaxPrefixBytes));
    if (!isPrefix(parsed.prefix))
        return fail(error, QStringLiteral("the topic prefix %1 has an empty level, a wildcard (+ #) or starts with $")
                               .arg(EventFormat::quoted(parsed.prefix)));
    *settings = parsed;
    return true;
}

QString deviceFromPortName(const QString &portName)
{
    QString name = portName;
    for (const QLatin1String before : {QLatin1String("/dev/"), QLatin1String("\\\\.\\")}) {
        if (name.startsWith(before))
            name.remove(0, before.size());
    }
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    // This also replaces '/', '+' and '#', so the result is a single level without wildcards:
    // "/dev/serial/by-id/x" ends as "serial_by-id_x".
    name.replace(unsafe, QStringLiteral("_"));
    // One byte a character now; the end of a long path tells ports apart.
    if (name.size() > SMqttSettings::MaxDeviceBytes)
        name = name.right(SMqttSettings::MaxDeviceBytes);
    // Nothing is left of an empty name or of "/dev/" alone, and an empty topic level is not
    // wanted.
    return name.isEmpty() ? QStringLiteral("port") : name;
}

bool isDeviceName(const QString &name)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // The pattern allows ASCII only, so size() in characters is also the size in bytes. Its '+'
    // refuses an empty name.
    return name.size() <= SMqttSettings::MaxDeviceBytes && safe.match(name).hasMatch();
}

bool parseSize(const QString &text, qint64 *bytes)
{
    // At most 12 digits, so toLongLong() below cannot overflow. A 'B' counts only after K, M or G:
    // "512KB" is a size, "512B" is not. KB and KiB both mean 1024.
    static const QRegularExpression size(QStringLiteral("^\\s*(\\d{1,12})\\s*(?:([KMG])(?:iB|B)?)?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = size.match(text);
    if (!match.hasMatch())
        return false;
    const QString unit = match.captured(2).toUpper();
    // The pattern lets no other unit through, so what is neither K nor M is G. "64M" gives 64 <<
    // 20, which is 67108864.
    const int shift = unit.isEmpty() ? 0 : unit == QLatin1String("K") ? 10 : unit == QLatin1String("M") ? 20 : 30;
    const qint64 number = match.captured(1).toLongLong();
    // The limit is shifted down instead of the number up, so the test itself cannot overflow. With
    // 12 digits only G can reach it: 8589934591G fits, 8589934592G does not.
    if (number > (std::numeric_limits<qint64>::max() >> shift))
        return false;
    *bytes = number << shift;
    return true;
}

bool readPassword(const SMqttSettings &settings, QByteArray *password, QString *error)
{
    *password = QByteArray();
    const QString tooLong =
        QStringLiteral("is longer than the %1 bytes MQTT carries").arg(SMqttSettings::MaxPasswordBytes);
    // A password file, once set, decides alone: if it cannot be used the call fails and does not
    // turn to the environment variable.
    if (settings.passwordFile.isEmpty()) {
        if (!qEnvironmentVariableIsSet(SMqttSettings::PasswordVariable))
            return true;
        const QByteArray value = qgetenv(SMqttSettings::PasswordVariable);
        if (value.size() > SMqttSettings::MaxPasswordBytes)
            return fail(error, QStringLiteral("the password in %1 %2")
                                   .arg(QLatin1String(SMqttSettings::PasswordVariable), tooLong));
        *password = value;
        return true;
    }
    const QString name = EventFormat::quoted(settings.passwordFile);
    QFile file(settings.passwordFile);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read the password file %1: %2").arg(name, file.errorString()));
    // Both checks return an empty text when they have nothing to object to, else the detail for
    // the message. The owner comes first because the chmod advised by the second works only for
    // the file's owner.
    const QString owner = PrivateFile::ownedByAnother(settings.passwordFile);
    if (!owner.isEmpty())
        return fail(error,
                    QStringLiteral("the password file %1 is another user's (%2): make it yours alone, chown %3 "
                                   "%4")
                        .arg(name, owner, PrivateFile::currentOwner(), EventFormat::printable(settings.passwordFile)));
    const QString open = PrivateFile::openToOthers(settings.passwordFile);
    if (!open.isEmpty())
        return fail(error, QStringLiteral("the password file %1 is open to other users (%2): make it yours alone, "
                                          "chmod 600 %3")
                               .arg(name, open, EventFormat::printable(settings.passwordFile)));
    // The first line, without its end: a file written by an editor ends in
    // one. Read no further than the longest password and its end.
    const QByteArray head = file.read(SMqttSettings::MaxPasswordBytes + 2);
    const int end = head.indexOf('\n');
    QByteArray line = end >= 0 ? head.left(end) : head;
    // Takes off the '\r' of a Windows line end, before the length is checked, so that it does not
    // count towards the limit. It goes even when no '\n' follows.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > SMqttSettings::MaxPasswordBytes) {
        line.fill('\0');
        return fail(error, QStringLiteral("the password in %1 %2").arg(name, tooLong));
    }
    // Only the first line counts, so a file that starts with a blank line is refused here too,
    // whatever comes after it.
    if (line.isEmpty())
        return fail(error, QStringLiteral("the password file %1 is empty").arg(name));
    *password = line;
    return true;
}

} // namespace MqttSettings
