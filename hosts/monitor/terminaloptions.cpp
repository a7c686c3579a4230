// SPDX-License-Identifier: MIT
#include "terminaloptions.h"

#include "cprofiles.h"
#include "monitoroptions.h"

#include <QCommandLineParser>

// Turns a parsed command line into the settings of the terminal view and the send pace, and works
// out which profile or port it names. The options added to the parser here are the same objects
// the settings are later read through, so both steps need one declared block. A profile is not
// applied to the settings directly: its entries become arguments in a new list, to be parsed like
// typed ones. Problems come back as text, the first one found ending the work.
void STerminalDeclaredOptions::addTo(QCommandLineParser &parser) const
{
    parser.addOptions({terminal, escape, imap, omap, emap, echo, charDelay, lineDelay, profile});
}

namespace {

// Without the option *ms keeps the value it had, so the caller's default stands. After an error
// *ms may already hold the rejected number.
QString delay(const QCommandLineParser &parser, const QCommandLineOption &option, int *ms)
{
    if (!parser.isSet(option))
        return QString();
    bool ok = false;
    *ms = parser.value(option).toInt(&ok);
    if (!ok || *ms < 0 || *ms > SSendPacing::MaxDelayMs)
        return QStringLiteral("--%1 is a number of milliseconds from 0 to %2, not %3")
            .arg(option.names().last())
            .arg(SSendPacing::MaxDelayMs)
            .arg(EventFormat::quoted(parser.value(option)));
    return QString();
}

} // namespace

QString applyTerminalOptions(const QCommandLineParser &parser, const STerminalDeclaredOptions &declared,
                             SMonitorOptions *options)
{
    STerminalOptions &terminal = options->terminal;
    terminal.enabled = parser.isSet(declared.terminal);
    terminal.echo = parser.isSet(declared.echo);
    // Both must hold: a timestamp format that did not come from --timestamp stamps no lines here.
    terminal.stampLines =
        parser.isSet(QStringLiteral("timestamp")) && options->timestamps != EventFormat::Timestamp::None;
    if (!terminal.enabled) {
        // The delays are left out of this list because they pace whatever is sent, with or without
        // the terminal view.
        for (const QCommandLineOption *option :
             {&declared.escape, &declared.imap, &declared.omap, &declared.emap, &declared.echo}) {
            if (parser.isSet(*option))
                return QStringLiteral("--%1 is for the terminal view (--terminal)").arg(option->names().last());
        }
    }
    if (terminal.enabled && options->json && options->logPath.isEmpty())
        return QStringLiteral("--terminal shows the device's text: with it, --json is for the --log file");
    if (parser.isSet(declared.escape)) {
        QString error;
        if (!CEscapeKeys::parse(parser.value(declared.escape), &terminal.escapeKey, &error))
            return error;
    }
    // The members are references, so a parse in the loop below writes straight into the maps of
    // *options.
    const struct
    {
        const QCommandLineOption &option;
        CLineMap &map;
    } maps[] = {{declared.imap, terminal.inputMap},
                {declared.omap, terminal.outputMap},
                {declared.emap, terminal.echoMap}};
    for (const auto &map : maps) {
        QString error;
        // Given more than once, the maps add up.
        if (parser.isSet(map.option)
            && !CLineMap::parse(parser.values(map.option).join(QLatin1Char(',')), &map.map, &error))
            return QStringLiteral("--%1: %2").arg(map.option.names().last(), error);
    }
    if (parser.isSet(declared.emap) && !terminal.echo)
        return QStringLiteral("--emap maps the local echo: it needs --echo");
    // Both delays are read before the loop looks at either result; if both are wrong, the one for
    // --char-delay is reported.
    for (const QString &error : {delay(parser, declared.charDelay, &options->pacing.charDelayMs),
                                 delay(parser, declared.lineDelay, &options->pacing.lineDelayMs)}) {
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

QString chooseProfile(const QCommandLineParser &parser, const QStringList &arguments,
                      const std::function<void(QCommandLineParser &)> &declare, SProfileChoice *choice)
{
    const QStringList plain = parser.positionalArguments();
    if (plain.size() > 1)
        return QStringLiteral("one profile or port, not %1 and %2")
            .arg(EventFormat::quoted(plain.at(0)), EventFormat::quoted(plain.at(1)));
    const QString named = parser.value(QStringLiteral("profile"));
    // An option not given also yields an empty value, so only isSet() tells an empty name from no
    // --profile at all.
    if (parser.isSet(QStringLiteral("profile")) && named.isEmpty())
        return QStringLiteral("--profile needs a profile's name");
    const QString given = plain.value(0);
    CProfiles profiles;
    QString error;
    // The configuration file is read only if a profile may be meant or --list is given, so a file
    // that fails to load does not stop other command lines.
    const bool mayName = !named.isEmpty() || CProfiles::isName(given) || parser.isSet(QStringLiteral("list"));
    if (mayName && !profiles.load(CProfiles::defaultPath(), &error))
        return error;
    const CProfiles::SProfile *profile = nullptr;
    if (!named.isEmpty()) {
        profile = profiles.find(named);
        if (!profile)
            return QStringLiteral("there is no profile %1 in %2%3")
                .arg(EventFormat::quoted(named), EventFormat::printable(profiles.path()),
                     profiles.exists() ? QString() : QStringLiteral(", which does not exist"));
    } else if (!given.isEmpty()) {
        profile = profiles.find(given);
    }
    QString port;
    // With --profile bench, a plain ttyUSB0 is the port, while a plain bench repeats the name and
    // is not taken as one.
    if (!given.isEmpty() && !(profile && profile->name == given)) {
        port = CProfiles::portFromArgument(given);
        if (parser.isSet(QStringLiteral("port")))
            return QStringLiteral("a port twice: %1 and --port %2")
                .arg(EventFormat::quoted(given), EventFormat::quoted(parser.value(QStringLiteral("port"))));
    }
    if (!profile && port.isEmpty())
        return QString();

    QStringList fromProfile;
    if (profile) {
        choice->name = profile->name;
        QStringList skip;
        for (const CProfiles::SEntry &entry : profile->entries) {
            // Known to the monitor at all, before it is asked about.
            QCommandLineParser probe;
            declare(probe);
            // The option is tried without its value: a missing value is no unknown name, so it
            // does not count here.
            probe.parse({arguments.value(0), QStringLiteral("--") + entry.option});
            if (!probe.unknownOptionNames().isEmpty())
                return QStringLiteral("profile %1, line %2: the monitor has no option --%3")
                    .arg(profile->name)
                    .arg(entry.line)
                    .arg(entry.option);
            // Order alone would not let the command line win everywhere: --imap, --omap and --emap
            // join all their values, so a profile's map would be added to the typed one.
            if (parser.isSet(entry.option) || (entry.option == QLatin1String("port") && !port.isEmpty()))
                skip.append(entry.option);
        }
        if (!CProfiles::arguments(*profile, skip, &fromProfile, &error))
            return error;
    }
    // The program name stays first and the profile's options go before the typed ones. The plain
    // argument is kept, so parsing this list still finds it as positional.
    choice->arguments = QStringList {arguments.value(0)} + fromProfile + arguments.mid(1);
    if (!port.isEmpty())
        choice->arguments.append(QStringLiteral("--port=") + port);
    return QString();
}
