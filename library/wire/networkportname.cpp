// SPDX-License-Identifier: MIT
#include <kestrixwire/networkportname.h>

#include <QHostAddress>
#include <QLatin1String>

namespace {

// Recognises network port names, splits them into protocol, host and port, and writes host and
// port back as text. parse picks the protocol by the scheme, cuts the rest at the port's colon and
// checks both halves. It fills the caller's struct only once the whole name has passed; on failure
// that struct keeps its old contents and why gets the reason. isNetworkName looks at the scheme
// alone, so a name it accepts may still fail in parse.
const QLatin1String RawScheme("tcp://");
const QLatin1String Rfc2217Scheme("rfc2217://");

// A host name as DNS takes it: labels of letters, digits and hyphens, dots
// between them, 253 characters at most. Anything else (a space, a slash, a
// user name with @) is refused before it reaches a resolver.
bool isHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        // A leading, trailing or doubled dot leaves an empty label, so "host." is refused too.
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-'))
            || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            const ushort u = c.unicode();
            // Plain ASCII ranges: an accented letter is refused, while an underscore passes.
            const bool allowed =
                (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
            if (!allowed)
                return false;
        }
    }
    return true;
}

} // namespace

bool SNetworkPortName::isNetworkName(const QString &name)
{
    return name.startsWith(RawScheme, Qt::CaseInsensitive) || name.startsWith(Rfc2217Scheme, Qt::CaseInsensitive);
}

bool SNetworkPortName::parse(const QString &name, SNetworkPortName *parsed, QString *why)
{
    SNetworkPortName result;
    QString rest;
    if (name.startsWith(RawScheme, Qt::CaseInsensitive)) {
        result.protocol = Protocol::Raw;
        rest = name.mid(RawScheme.size());
    } else if (name.startsWith(Rfc2217Scheme, Qt::CaseInsensitive)) {
        result.protocol = Protocol::Rfc2217;
        rest = name.mid(Rfc2217Scheme.size());
    } else {
        *why = QStringLiteral("not a network port name (rfc2217://HOST:PORT or tcp://HOST:PORT)");
        return false;
    }

    const auto invalid = [why](const QString &what) {
        *why = QStringLiteral("a network port is named rfc2217://HOST:PORT or tcp://HOST:PORT: %1").arg(what);
        return false;
    };
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return invalid(QStringLiteral("the IPv6 address has no closing bracket"));
        // In [::1]:2217 close is 4: the host is the 3 characters from index 1, and the port starts
        // at index 6.
        result.host = rest.mid(1, close - 1);
        QHostAddress address;
        // The protocol test refuses an IPv4 address in brackets.
        if (!address.setAddress(result.host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return invalid(QStringLiteral("%1 is not an IPv6 address").arg(result.host));
        // Past the end mid gives an empty string, so a bare [::1] fails here too.
        if (rest.mid(close + 1, 1) != QLatin1String(":"))
            return invalid(QStringLiteral("there is no port after the address"));
        portText = rest.mid(close + 2);
    } else {
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return invalid(QStringLiteral("there is no port"));
        result.host = rest.left(colon);
        portText = rest.mid(colon + 1);
        // The split is at the last colon, so ::1:2217 leaves ::1 as host and is caught here.
        if (result.host.contains(QLatin1Char(':')))
            return invalid(QStringLiteral("an IPv6 address goes in brackets, as [::1]"));
        QHostAddress address;
        if (!address.setAddress(result.host) && !isHostName(result.host))
            return invalid(QStringLiteral("\"%1\" is no host").arg(result.host));
    }
    // Digits only: toUInt would take a sign or spaces.
    bool digits = !portText.isEmpty() && portText.size() <= 5;
    // isDigit also takes digits of other scripts, hence the ASCII bound.
    for (const QChar c : portText)
        digits = digits && c.isDigit() && c.unicode() < 128;
    // Five digits at most cannot overflow; malformed text becomes 0 and is refused along with port
    // 0.
    const uint port = digits ? portText.toUInt() : 0;
    if (port == 0 || port > 65535)
        return invalid(QStringLiteral("\"%1\" is no TCP port (1 to 65535)").arg(portText));
    result.port = static_cast<quint16>(port);
    *parsed = result;
    why->clear();
    return true;
}

QString SNetworkPortName::endpoint() const
{
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}
