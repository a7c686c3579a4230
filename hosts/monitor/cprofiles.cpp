// SPDX-License-Identifier: MIT
#include "cprofiles.h"

#include "eventformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Options that make no sense in a profile: they do not run a port.
const QStringList NotInProfiles {QStringLiteral("profile"), QStringLiteral("help"), QStringLiteral("version"),
                                 QStringLiteral("list")};

// A value needs at least two characters to count as quoted, so a lone quote mark is kept as it is.
// Only the outer pair comes off and no escapes are read here: "ATZ\r" yields ATZ, a backslash and
// an r.
QString unquoted(const QString &value, bool *quoted)
{
    *quoted = value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
    return *quoted ? value.mid(1, value.size() - 2) : value;
}

} // namespace

QString CProfiles::SProfile::port() const
{
    QString port;
    // Runs to the end rather than stopping at the first match, so that a later port entry replaces
    // an earlier one.
    for (const SEntry &entry : entries) {
        if (entry.option == QLatin1String("port"))
            port = entry.value;
    }
    return port;
}

QString CProfiles::defaultPath()
{
    // $XDG_CONFIG_HOME, or ~/.config, on Linux; the user's AppData on Windows.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/kestrix/monitor.conf");
}

bool CProfiles::isName(const QString &text)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return name.match(text).hasMatch();
}

bool CProfiles::load(const QString &path, QString *error)
{
    m_path = path;
    // Emptied before the file is looked at, so that a second load does not mix with the first and
    // an absent file leaves no profiles.
    m_profiles.clear();
    QFile file(path);
    m_exists = file.exists();
    if (!m_exists)
        return true;
    const auto failed = [&](int line, const QString &why) {
        *error = line > 0 ? QStringLiteral("%1, line %2: %3").arg(EventFormat::printable(path)).arg(line).arg(why)
                          : QStringLiteral("%1: %2").arg(EventFormat::printable(path), why);
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return failed(0, file.errorString());
    if (file.size() > MaxFileBytes)
        return failed(0, QStringLiteral("larger than %1 bytes: not a configuration file").arg(MaxFileBytes));
    // Asks for one byte more than is allowed: the size reported above need not match what the read
    // delivers, and the extra byte shows that the limit was passed.
    const QByteArray content = file.read(MaxFileBytes + 1);
    if (content.size() > MaxFileBytes)
        return failed(0, QStringLiteral("larger than %1 bytes: not a configuration file").arg(MaxFileBytes));
    static const QRegularExpression optionName(QStringLiteral("^[a-z0-9][a-z0-9-]+$"));
    int number = 0;
    for (const QByteArray &raw : content.split('\n')) {
        ++number;
        // Measured on the raw bytes, before decoding and trimming, so surrounding blanks and a
        // carriage return count too.
        if (raw.size() > MaxLineLength)
            return failed(number, QStringLiteral("longer than %1 bytes").arg(MaxLineLength));
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return failed(number, QStringLiteral("a profile's name is [name]"));
            // "[lab]" has five characters, of which the middle three are taken. "[]" gives an
            // empty name, which isName() refuses.
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (!isName(name))
                return failed(number, QStringLiteral("%1 is no profile name: letters, digits, '.', '_' and '-'")
                                          .arg(EventFormat::quoted(name)));
            // Names are compared with their case, so [Lab] and [lab] are two profiles.
            if (find(name))
                return failed(number, QStringLiteral("[%1] is there twice").arg(name));
            m_profiles.append({name, {}, number});
            continue;
        }
        if (m_profiles.isEmpty())
            return failed(number, QStringLiteral("an option before the first [profile]"));
        // Only the first equals sign separates: "send-text = a=b" gives the option send-text with
        // the value a=b.
        const int equals = line.indexOf(QLatin1Char('='));
        SEntry entry;
        entry.line = number;
        entry.option = (equals < 0 ? line : line.left(equals)).trimmed();
        if (entry.option.startsWith(QStringLiteral("--")))
            entry.option.remove(0, 2);
        // The pattern wants two characters or more, in lower case, so one-letter short options are
        // refused here.
        if (!optionName.match(entry.option).hasMatch())
            return failed(number, QStringLiteral("%1 is no option's long name").arg(EventFormat::quoted(entry.option)));
        if (equals >= 0) {
            bool quoted = false;
            entry.value = unquoted(line.mid(equals + 1).trimmed(), &quoted);
            entry.hasValue = true;
            // An unquoted yes word turns the entry into a bare option, and a no word skips the
            // append below. Quoted, either stays an ordinary value. An empty value after the
            // equals sign is still a value and becomes "--name=".
            const QString word = entry.value.toLower();
            if (!quoted
                && (word == QLatin1String("yes") || word == QLatin1String("true") || word == QLatin1String("on")))
                entry.hasValue = false;
            else if (!quoted
                     && (word == QLatin1String("no") || word == QLatin1String("false") || word == QLatin1String("off")))
                continue; // left out
        }
        m_profiles.last().entries.append(entry);
    }
    return true;
}

const CProfiles::SProfile *CProfiles::find(const QString &name) const
{
    for (const SProfile &profile : m_profiles) {
        if (profile.name == name)
            return &profile;
    }
    return nullptr;
}

bool CProfiles::arguments(const SProfile &profile, const QStringList &skip, QStringList *arguments, QString *error)
{
    for (const SEntry &entry : profile.entries) {
        // Tested before skip, so a forbidden option is refused even when the command line gives it
        // as well. load() accepts such an entry; the refusal comes only when the profile is used.
        if (NotInProfiles.contains(entry.option)) {
            *error = QStringLiteral("profile %1, line %2: --%3 is no option for a profile")
                         .arg(profile.name)
                         .arg(entry.line)
                         .arg(entry.option);
            return false;
        }
        if (skip.contains(entry.option))
            continue; // the command line's own
        // Name and value form one argument, so a value that starts with a dash or holds spaces
        // stays with its option. Both are filled in by a single arg() call, which leaves a "%1"
        // inside the value untouched.
        arguments->append(entry.hasValue ? QStringLiteral("--%1=%2").arg(entry.option, entry.value)
                                         : QStringLiteral("--%1").arg(entry.option));
    }
    return true;
}

QString CProfiles::portFromArgument(const QString &given)
{
    // A bare name is looked up in the current directory first, so a file there wins over a device
    // of the same name.
    if (given.isEmpty() || given.contains(QLatin1Char('/')) || given.contains(QLatin1Char('\\'))
        || QFileInfo::exists(given))
        return given;
    const QString device = QStringLiteral("/dev/") + given;
    return QFileInfo::exists(device) ? device : given;
}

bool CProfiles::samePort(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // The canonical path is empty for a file that does not exist; without the check for that, two
    // different missing ports would compare as equal.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

QStringList CProfiles::matching(const QString &port) const
{
    QStringList names;
    for (const SProfile &profile : m_profiles) {
        const QString own = profile.port();
        // Only the profile's own port is expanded from a bare name; the one passed in is compared
        // as it stands. Profiles without a port never match.
        if (!own.isEmpty() && samePort(portFromArgument(own), port))
            names.append(profile.name);
    }
    return names;
}
