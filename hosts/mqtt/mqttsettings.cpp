#include "mqttsettings.h"

#include "eventformat.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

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

QString SMqttSettings::topic(const QString &leaf) const
{
    return prefix + QLatin1Char('/') + device + QLatin1Char('/') + leaf;
}

namespace MqttSettings {

bool parseUrl(const QString &text, SMqttSettings *settings, QString *error)
{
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

    SMqttSettings parsed = *settings;
    parsed.tls = scheme == QLatin1String("mqtts");
    parsed.host = url.host();
    parsed.port =
        static_cast<quint16>(url.port(parsed.tls ? SMqttSettings::DefaultTlsPort : SMqttSettings::DefaultPort));
    if (url.port() == 0)
        return fail(error, QStringLiteral("the broker's port is 0: %1").arg(EventFormat::quoted(text)));
    QString prefix = url.path();
    while (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!prefix.isEmpty())
        parsed.prefix = prefix;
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
    name.replace(unsafe, QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("port") : name;
}

bool isDeviceName(const QString &name)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return safe.match(name).hasMatch();
}

bool readPassword(const SMqttSettings &settings, QByteArray *password, QString *error)
{
    *password = QByteArray();
    if (settings.passwordFile.isEmpty()) {
        if (qEnvironmentVariableIsSet(SMqttSettings::PasswordVariable))
            *password = qgetenv(SMqttSettings::PasswordVariable);
        return true;
    }
    QFile file(settings.passwordFile);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read the password file %1: %2")
                               .arg(EventFormat::quoted(settings.passwordFile), file.errorString()));
    // The first line, without its end: a file written by an editor ends in one.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return fail(error,
                    QStringLiteral("the password file %1 is empty").arg(EventFormat::quoted(settings.passwordFile)));
    *password = line;
    return true;
}

} // namespace MqttSettings
