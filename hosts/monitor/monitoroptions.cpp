#include "monitoroptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>

namespace {

SParsedCommandLine failed(const QString &error, const QString &usage)
{
    SParsedCommandLine result;
    result.outcome = SParsedCommandLine::Outcome::Error;
    result.error = error;
    result.usage = usage;
    return result;
}

} // namespace

SParsedCommandLine parseMonitorCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serial monitor for a Kestrix device. Loads the Kestrix library, opens the port and shows\n"
        "frames, packets and (with --hex) raw bytes with a timestamp each; ends with a summary.\n"
        "Without --port it starts a simulated device on a pseudo-terminal.\n"
        "Lines typed on standard input are sent: \"hex BYTES\", \"frame D0,W1,...,W8\", \"packet CODE:HEX\"."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption library(QStringLiteral("library"),
                                     QStringLiteral("Load the Kestrix library from <path> (default: the one beside the monitor)."),
                                     QStringLiteral("path"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Open the serial port <name> (a device path such as /dev/ttyUSB0, a pseudo-terminal, or COM3)."),
                                  QStringLiteral("name"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Baud rate (default 115200)."),
                                  QStringLiteral("rate"), QStringLiteral("115200"));
    const QCommandLineOption list(QStringLiteral("list"), QStringLiteral("List the serial ports of this machine and exit."));
    const QCommandLineOption hex(QStringLiteral("hex"), QStringLiteral("Show the raw bytes in both directions."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("One JSON object per event, for scripts."));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Also write the events to <file> (replaced if it exists)."),
                                 QStringLiteral("file"));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("End after <seconds> (default: at Ctrl-C)."),
                                      QStringLiteral("seconds"));
    const QCommandLineOption sendHex(QStringLiteral("send-hex"), QStringLiteral("Send raw bytes, e.g. \"CA 01 00 10 00 00 00 4A\"."),
                                     QStringLiteral("bytes"));
    const QCommandLineOption sendFrame(QStringLiteral("send-frame"),
                                       QStringLiteral("Send a frame: data byte and up to 8 words, decimal or 0x-hex."),
                                       QStringLiteral("D0,W1,...,W8"));
    const QCommandLineOption sendPacket(QStringLiteral("send-packet"),
                                        QStringLiteral("Send a CRC-8 packet: code and payload in hex, e.g. 0110:AA55."),
                                        QStringLiteral("CODE:HEX"));
    const QCommandLineOption repeat(QStringLiteral("repeat"), QStringLiteral("Send the --send-* items again every <ms> milliseconds."),
                                    QStringLiteral("ms"));
    const QCommandLineOption reconnect(QStringLiteral("reconnect"),
                                       QStringLiteral("When the device goes away, wait for it and open it again."));
    const QCommandLineOption simRate(QStringLiteral("sim-rate"),
                                     QStringLiteral("Frames per second of the simulated device (default 25; 0: as fast as the line takes)."),
                                     QStringLiteral("fps"), QStringLiteral("25"));
    parser.addOptions({help, library, port, baud, list, hex, json, log, duration, sendHex, sendFrame, sendPacket,
                       repeat, reconnect, simRate});

    const bool parsed = parser.parse(arguments);
    const QString usage = parser.helpText();
    if (!parsed)
        return failed(parser.errorText(), usage);
    if (!parser.positionalArguments().isEmpty())
        return failed(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()), usage);

    SParsedCommandLine result;
    result.usage = usage;
    if (parser.isSet(help)) {
        result.outcome = SParsedCommandLine::Outcome::Help;
        return result;
    }

    SMonitorOptions &options = result.options;
    options.libraryPath = parser.value(library);
    options.portName = parser.value(port);
    options.listPorts = parser.isSet(list);
    options.hex = parser.isSet(hex);
    options.json = parser.isSet(json);
    options.logPath = parser.value(log);
    options.reconnect = parser.isSet(reconnect);

    if (parser.isSet(port) && options.portName.isEmpty())
        return failed(QStringLiteral("--port needs a port name"), usage);
    bool ok = false;
    options.baudRate = parser.value(baud).toInt(&ok);
    if (!ok || options.baudRate <= 0)
        return failed(QStringLiteral("--baud is not a positive number: \"%1\"").arg(parser.value(baud)), usage);
    if (parser.isSet(duration)) {
        options.durationSeconds = parser.value(duration).toDouble(&ok);
        if (!ok || options.durationSeconds <= 0)
            return failed(QStringLiteral("--duration is not a positive number of seconds: \"%1\"").arg(parser.value(duration)), usage);
    }
    if (parser.isSet(repeat)) {
        options.repeatMs = parser.value(repeat).toInt(&ok);
        if (!ok || options.repeatMs <= 0)
            return failed(QStringLiteral("--repeat is not a positive number of milliseconds: \"%1\"").arg(parser.value(repeat)), usage);
    }
    options.simulatorRate = parser.value(simRate).toDouble(&ok);
    if (!ok || options.simulatorRate < 0)
        return failed(QStringLiteral("--sim-rate is not a number of frames per second: \"%1\"").arg(parser.value(simRate)), usage);
    if (parser.isSet(simRate) && !options.portName.isEmpty())
        return failed(QStringLiteral("--sim-rate is for the simulated device, not with --port"), usage);
    if (parser.isSet(log) && options.logPath.isEmpty())
        return failed(QStringLiteral("--log needs a file name"), usage);

    // The --send-* options go out in the order given, whatever their kind.
    QHash<QString, int> taken;
    for (const QString &name : parser.optionNames()) {
        using Parse = bool (*)(const QString &, SSendCommand *, QString *);
        Parse parse = nullptr;
        if (name == QLatin1String("send-hex"))
            parse = parseSendHex;
        else if (name == QLatin1String("send-frame"))
            parse = parseSendFrame;
        else if (name == QLatin1String("send-packet"))
            parse = parseSendPacket;
        if (!parse)
            continue;
        const QString value = parser.values(name).at(taken[name]++);
        SSendCommand command;
        QString error;
        if (!parse(value, &command, &error))
            return failed(QStringLiteral("--%1: %2").arg(name, error), usage);
        options.sends.append(command);
    }
    if (options.repeatMs > 0 && options.sends.isEmpty())
        return failed(QStringLiteral("--repeat needs something to send (--send-hex, --send-frame or --send-packet)"), usage);

    result.outcome = SParsedCommandLine::Outcome::Run;
    return result;
}
