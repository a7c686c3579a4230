// SPDX-License-Identifier: MIT
#include "monitoroptions.h"

#include "cbuiltindevice.h"
#include "cmqttclient.h"
#include "fileidentity.h"
#include "linesettingstext.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>

#include <cmath>
#include <limits>

namespace {

// Every option the monitor takes, as the parser and the help know them.
struct SDeclaredOptions
{
    // The long name stands last in the list: the error texts that take names().last() then say
    // --help and not --h. A second name added to an option has to go before the long one.
    QCommandLineOption help {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption version {QStringLiteral("version"), QStringLiteral("Show the monitor's version.")};
    QCommandLineOption library {QStringLiteral("library"),
                                QStringLiteral("Load the Kestrix library from <file> (default: the one beside the "
                                               "monitor, or the installed one)."),
                                QStringLiteral("file")};
    QCommandLineOption port {
        QStringLiteral("port"),
        QStringLiteral(
            "Open the serial port <name> (a device path such as /dev/ttyUSB0, a pseudo-terminal, or COM3), or one "
            "across the network: rfc2217://HOST:PORT (its line set by the server) or tcp://HOST:PORT (raw)."),
        QStringLiteral("name")};
    // The default is text, read by the same conversion as a typed value: parser.value() gives
    // "115200" when the option is absent, so applyLineOptions() needs no branch for that.
    QCommandLineOption baud {QStringLiteral("baud"), QStringLiteral("Baud rate (default 115200)."),
                             QStringLiteral("rate"), QStringLiteral("115200")};
    QCommandLineOption list {QStringLiteral("list"), QStringLiteral("List the serial ports of this machine and exit.")};
    QCommandLineOption hex {QStringLiteral("hex"),
                            QStringLiteral(
                                "Show the raw bytes in both directions, in hex with the printable ones beside.")};
    QCommandLineOption text {QStringLiteral("text"),
                             QStringLiteral(
                                 "Show the raw bytes in both directions as lines of text, the rest escaped.")};
    QCommandLineOption timestamp {QStringLiteral("timestamp"),
                                  QStringLiteral("Stamp each line with: none, time (the default), datetime, or delta "
                                                 "(seconds since the line before)."),
                                  QStringLiteral("style"), QStringLiteral("time")};
    QCommandLineOption json {QStringLiteral("json"), QStringLiteral("One JSON object per event, for scripts.")};
    // Short name first, long name last, as with help.
    QCommandLineOption quiet {{QStringLiteral("q"), QStringLiteral("quiet")},
                              QStringLiteral("Show no frames, packets, bytes or sends: only what happens to the port, "
                                             "the status line and the summary.")};
    QCommandLineOption log {QStringLiteral("log"),
                            QStringLiteral("Also write the events to <file>, replaced once the run has started (not "
                                           "through a symbolic link)."),
                            QStringLiteral("file")};
    QCommandLineOption logAppend {QStringLiteral("log-append"),
                                  QStringLiteral(
                                      "Append to the --log file instead; a run that cannot start adds why.")};
    QCommandLineOption csv {QStringLiteral("csv"),
                            QStringLiteral(
                                "Write every good frame to <file> as CSV: time, data byte, the eight words."),
                            QStringLiteral("file")};
    QCommandLineOption duration {QStringLiteral("duration"),
                                 QStringLiteral("End after <seconds>, at most 2000000 (default: at Ctrl-C)."),
                                 QStringLiteral("seconds")};
    QCommandLineOption sendHex {QStringLiteral("send-hex"),
                                QStringLiteral("Send raw bytes, e.g. \"CA 01 00 10 00 00 00 4A\"."),
                                QStringLiteral("bytes")};
    QCommandLineOption sendFrame {QStringLiteral("send-frame"),
                                  QStringLiteral("Send a frame: data byte and up to 8 words, decimal or 0x-hex."),
                                  QStringLiteral("D0,W1,...,W8")};
    QCommandLineOption sendPacket {QStringLiteral("send-packet"),
                                   QStringLiteral("Send a CRC-8 packet: code and payload in hex, e.g. 0110:AA55."),
                                   QStringLiteral("CODE:HEX")};
    QCommandLineOption sendText {QStringLiteral("send-text"),
                                 QStringLiteral("Send text, with C escapes, e.g. \"AT\\r\\n\"."),
                                 QStringLiteral("text")};
    QCommandLineOption sendFile {QStringLiteral("send-file"),
                                 QStringLiteral("Send the bytes of <file>, no faster than the baud rate carries them."),
                                 QStringLiteral("file")};
    QCommandLineOption repeat {QStringLiteral("repeat"),
                               QStringLiteral("Send the --send-* items again every <ms> milliseconds."),
                               QStringLiteral("ms")};
    QCommandLineOption
        reconnect {QStringLiteral("reconnect"),
                   QStringLiteral(
                       "Wait for a port that is not there yet, and for one that goes away, and open it again.")};
    // The default of 25 comes out of value() but does not make isSet() true. That is how
    // applyLineOptions() and applyCaptureOptions() tell a rate the user gave from the default.
    QCommandLineOption
        simRate {QStringLiteral("sim-rate"),
                 QStringLiteral(
                     "Frames per second of the simulated device (default 25; 0: as fast as the line takes)."),
                 QStringLiteral("fps"), QStringLiteral("25")};

    QCommandLineOption
        mqtt {QStringLiteral("mqtt"),
              QStringLiteral(
                  "Publish the events to the MQTT broker at <url>: mqtt://host[:port]/prefix, or mqtts:// for TLS; "
                  "topics prefix/device/frame, .../packet, .../status and so on."),
              QStringLiteral("url")};
    QCommandLineOption mqttDevice {QStringLiteral("mqtt-device"),
                                   QStringLiteral("The device's topic level (default: made from the port's name)."),
                                   QStringLiteral("name")};
    QCommandLineOption
        mqttQos {QStringLiteral("mqtt-qos"),
                 QStringLiteral(
                     "0: publish and forget (the default); 1: each message until the broker acknowledges it."),
                 QStringLiteral("level"), QStringLiteral("0")};
    QCommandLineOption mqttUser {QStringLiteral("mqtt-user"),
                                 QStringLiteral(
                                     "The broker's user name; the password comes from the environment variable %1 or "
                                     "from --mqtt-password-file.")
                                     .arg(QLatin1String(SMqttSettings::PasswordVariable)),
                                 QStringLiteral("name")};
    QCommandLineOption mqttPasswordFile {QStringLiteral("mqtt-password-file"),
                                         QStringLiteral(
                                             "Read the --mqtt-user's password from the first line of <file>."),
                                         QStringLiteral("file")};
    QCommandLineOption mqttCa {QStringLiteral("mqtt-ca"),
                               QStringLiteral(
                                   "With mqtts://: trust the CA certificate in <file> (default: the system's)."),
                               QStringLiteral("file")};
    QCommandLineOption
        mqttCommands {QStringLiteral("mqtt-commands"),
                      QStringLiteral(
                          "Send lines published on prefix/device/send to the device (hex, frame, packet, text): "
                          "anyone who may publish there drives the device.")};
    // Declared without a default value: when the option is absent, applyMqttOptions() leaves
    // queueBytes as SMqttSettings starts it. The default named in the help is plain text and has
    // to be kept in step by hand.
    QCommandLineOption mqttQueue {QStringLiteral("mqtt-queue"),
                                  QStringLiteral(
                                      "Memory for the events held while the broker is away, e.g. 64M (the default), "
                                      "512K, 1G; more are dropped and counted."),
                                  QStringLiteral("size")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.addOptions({help,      version,    library,  port,     baud,      list,      hex,      text,
                           timestamp, json,       quiet,    log,      logAppend, csv,       duration, sendHex,
                           sendFrame, sendPacket, sendText, sendFile, repeat,    reconnect, simRate});
        // These are copies, so the flags set below leave the members as they are, as a const
        // method must. The parser finds options by name, so the members still serve for isSet()
        // and value().
        QList<QCommandLineOption> broker {mqtt,   mqttDevice,   mqttQos,  mqttUser, mqttPasswordFile,
                                          mqttCa, mqttCommands, mqttQueue};
        // Built without MQTT, they are still taken, to be refused with the
        // reason, but not offered.
        if (!CMqttClient::isAvailable()) {
            // Taken by reference: a copy would lose the flag at the end of each turn.
            for (QCommandLineOption &option : broker)
                option.setFlags(QCommandLineOption::HiddenFromHelp);
        }
        // Added after the flags are set, because the parser keeps its own copies and a later
        // change to the list would not reach the help.
        parser.addOptions(broker);
    }
};

// The send options, each with the form it takes.
struct SSendOption
{
    // Without the dashes, as QCommandLineParser::optionNames() gives it, since collectSends()
    // compares the two.
    const char *name;
    // Fills the command and returns true, or returns false with the reason in the last argument.
    bool (*parse)(const QString &, SSendCommand *, QString *);
};

// The names must match the long names declared in SDeclaredOptions. A send option declared there
// but left out here would be accepted by the parser and then passed over by collectSends().
constexpr SSendOption SendOptions[] = {
    {"send-hex", parseSendHex},   {"send-frame", parseSendFrame}, {"send-packet", parseSendPacket},
    {"send-text", parseSendText}, {"send-file", parseSendFile},
};

// The result starts fresh, so options half filled by the step that failed do not reach the caller,
// which gets the reason and the help text.
SParsedCommandLine failed(const QString &error, const QString &usage)
{
    SParsedCommandLine result;
    result.outcome = SParsedCommandLine::Outcome::Error;
    result.error = error;
    result.usage = usage;
    return result;
}

// Each takes the values of some options into *options: an empty string, or
// what is wrong with them.
using Apply = QString (*)(const QCommandLineParser &, const SDeclaredOptions &, SMonitorOptions *);

// A value that must not be empty when its option is given.
QString emptyValue(const QCommandLineParser &parser, const QCommandLineOption &option, const char *what)
{
    // An option that is absent passes, and one given as "--port=" fails with "--port needs a port
    // name". Without this check an empty value would look like an absent option further on, where
    // paths and names are tested with isEmpty().
    if (parser.isSet(option) && parser.value(option).isEmpty())
        return QStringLiteral("--%1 needs %2").arg(option.names().last(), QLatin1String(what));
    return QString();
}

// The port, the library and the simulated device.
QString applyLineOptions(const QCommandLineParser &parser, const SDeclaredOptions &declared, SMonitorOptions *options)
{
    // Absent options give an empty string here, as they have no default. Later steps read an empty
    // portName as the simulated device.
    options->libraryPath = parser.value(declared.library);
    options->portName = parser.value(declared.port);
    options->listPorts = parser.isSet(declared.list);
    options->reconnect = parser.isSet(declared.reconnect);
    // Both checks run before the loop starts, and the first one in the list that failed is
    // reported: with "--port= --library=" that is the port.
    for (const QString &error :
         {emptyValue(parser, declared.port, "a port name"), emptyValue(parser, declared.library, "a file name")}) {
        if (!error.isEmpty())
            return error;
    }
    bool ok = false;
    // Read wide: a number too large for the rate is named as one, not as no number.
    const qint64 baud = parser.value(declared.baud).toLongLong(&ok);
    // Refuses "fast", "0" and "-9600", and also "9600.5", since the conversion takes whole
    // numbers. A number beyond 64 bits also ends here, as the conversion itself fails.
    if (!ok || baud <= 0)
        return QStringLiteral("--baud is not a positive number: %1")
            .arg(EventFormat::quoted(parser.value(declared.baud)));
    // For example 3000000000 fits the 64-bit value and passes the test above, but is over
    // 2147483647 and stops here with the limit named.
    if (baud > std::numeric_limits<qint32>::max())
        return QStringLiteral("--baud %1 is more than the %2 baud a port takes")
            .arg(baud)
            .arg(std::numeric_limits<qint32>::max());
    // The two tests above leave 1 to 2147483647, so the narrowing loses nothing.
    options->baudRate = static_cast<qint32>(baud);
    options->simulatorRate = parser.value(declared.simRate).toDouble(&ok);
    // The conversion accepts the text "nan", and a NaN is neither below 0 nor above the maximum,
    // so the two comparisons alone would let it through: isfinite() stops it. 0 is allowed and
    // means as fast as the line takes.
    if (!ok || !std::isfinite(options->simulatorRate) || options->simulatorRate < 0
        || options->simulatorRate > CBuiltInDevice::Settings::MaxFramesPerSecond) {
        return QStringLiteral("--sim-rate is not a number of frames per second from 0 to %1: \"%2\"")
            .arg(CBuiltInDevice::Settings::MaxFramesPerSecond)
            .arg(parser.value(declared.simRate));
    }
    // Tests isSet() and not the value, which is 25 even when nobody asked for it. The port name
    // must already be in *options at this point.
    if (parser.isSet(declared.simRate) && !options->portName.isEmpty())
        return QStringLiteral("--sim-rate is for the simulated device, not with --port");
    return QString();
}

// What is shown, and how.
QString applyViewOptions(const QCommandLineParser &parser, const SDeclaredOptions &declared, SMonitorOptions *options)
{
    options->hex = parser.isSet(declared.hex);
    options->text = parser.isSet(declared.text);
    options->json = parser.isSet(declared.json);
    options->quiet = parser.isSet(declared.quiet);
    // Left to stand, both flags would ask for the same bytes to be shown in two ways. The other
    // view flags may be combined.
    if (options->hex && options->text)
        return QStringLiteral("--hex and --text are two views of the same bytes: one of them");
    // Built on the first call and kept. The keys are compared exactly, so "Time" is refused where
    // "time" is taken.
    static const QHash<QString, EventFormat::Timestamp> styles {
        {QStringLiteral("none"), EventFormat::Timestamp::None},
        {QStringLiteral("time"), EventFormat::Timestamp::Time},
        {QStringLiteral("datetime"), EventFormat::Timestamp::DateTime},
        {QStringLiteral("delta"), EventFormat::Timestamp::Delta},
    };
    // The option's default, "time", must stay one of the keys above, or a run without --timestamp
    // would be refused.
    const QString style = parser.value(declared.timestamp);
    if (!styles.contains(style))
        return QStringLiteral("--timestamp is none, time, datetime or delta, not \"%1\"").arg(style);
    options->timestamps = styles.value(style);
    return QString();
}

// The log and the CSV file.
QString applyFileOptions(const QCommandLineParser &parser, const SDeclaredOptions &declared, SMonitorOptions *options)
{
    options->logPath = parser.value(declared.log);
    options->logAppend = parser.isSet(declared.logAppend);
    options->csvPath = parser.value(declared.csv);
    for (const QString &error :
         {emptyValue(parser, declared.log, "a file name"), emptyValue(parser, declared.csv, "a file name")}) {
        if (!error.isEmpty())
            return error;
    }
    // An empty --log has been refused by now, so a log option that is set also means a path that
    // is not empty.
    if (options->logAppend && !parser.isSet(declared.log))
        return QStringLiteral("--log-append needs --log FILE");
    return QString();
}

// How long the run lasts and how often it sends again.
QString applyTimingOptions(const QCommandLineParser &parser, const SDeclaredOptions &declared, SMonitorOptions *options)
{
    bool ok = false;
    // When absent, durationSeconds keeps the value SMonitorOptions starts with: there is no
    // default text to read.
    if (parser.isSet(declared.duration)) {
        options->durationSeconds = parser.value(declared.duration).toDouble(&ok);
        // 0 is refused along with negative numbers, while a fraction such as 0.5 is fine. As with
        // --sim-rate, isfinite() is there for NaN, which passes both comparisons.
        if (!ok || !std::isfinite(options->durationSeconds) || options->durationSeconds <= 0
            || options->durationSeconds > SMonitorOptions::MaxDurationSeconds) {
            return QStringLiteral("--duration is not a number of seconds above 0 and at most %1: \"%2\"")
                .arg(SMonitorOptions::MaxDurationSeconds)
                .arg(parser.value(declared.duration));
        }
    }
    if (parser.isSet(declared.repeat)) {
        // Whole milliseconds that fit an int: "0.5" and 3000000000 both make the conversion fail.
        // collectSends() later tests repeatMs > 0 to see whether there is something to repeat, so
        // this step has to come before it.
        options->repeatMs = parser.value(declared.repeat).toInt(&ok);
        if (!ok || options->repeatMs <= 0)
            return QStringLiteral("--repeat is not a positive number of milliseconds: \"%1\"")
                .arg(parser.value(declared.repeat));
    }
    return QString();
}

// Publishing to a broker.
QString applyMqttOptions(const QCommandLineParser &parser, const SDeclaredOptions &declared, SMonitorOptions *options)
{
    options->mqtt = parser.isSet(declared.mqtt);
    // Without a broker the other options have nothing to act on, so naming one is an error and not
    // silently ignored. mqttSettings is left untouched in that case.
    if (!options->mqtt) {
        // Pointers save copying the options. The order of this list, not that of the command line,
        // decides which one is named when several were given.
        for (const QCommandLineOption *option :
             {&declared.mqttDevice, &declared.mqttQos, &declared.mqttUser, &declared.mqttPasswordFile, &declared.mqttCa,
              &declared.mqttCommands, &declared.mqttQueue}) {
            if (parser.isSet(*option))
                return QStringLiteral("--%1 needs --mqtt URL").arg(option->names().last());
        }
        return QString();
    }
    // A reference into *options: values are written as they are read, even if a later check fails.
    // That does no harm because parseMonitorCommandLine() drops the options on an error.
    SMqttSettings &mqtt = options->mqttSettings;
    QString error;
    // Comes first because mqtt.tls, tested further down for --mqtt-ca, is not set by this function
    // itself: it has to follow from the URL's scheme.
    if (!MqttSettings::parseUrl(parser.value(declared.mqtt), &mqtt, &error))
        return QStringLiteral("--mqtt: %1").arg(error);
    for (const QString &empty : {emptyValue(parser, declared.mqttUser, "a user name"),
                                 emptyValue(parser, declared.mqttPasswordFile, "a file name"),
                                 emptyValue(parser, declared.mqttCa, "a file name")}) {
        if (!empty.isEmpty())
            return empty;
    }
    // Stays empty when the option is absent, and is then not put to isDeviceName(): the help
    // promises a name made from the port's name for that case.
    mqtt.device = parser.value(declared.mqttDevice);
    // The error quotes at most the first 80 characters: a name of 200 is shown as those 80
    // followed by "...", so a long value cannot swamp the message.
    if (parser.isSet(declared.mqttDevice) && !MqttSettings::isDeviceName(mqtt.device))
        return QStringLiteral("--mqtt-device is one topic level of at most %1 letters, digits, '.', '_' and '-', "
                              "not %2")
            .arg(SMqttSettings::MaxDeviceBytes)
            .arg(EventFormat::quoted(mqtt.device.left(80)
                                     + (mqtt.device.size() > 80 ? QStringLiteral("...") : QString())));
    const QString qos = parser.value(declared.mqttQos);
    // Compared as text, so "01" and "+1" are refused although toInt() would read them as 1. The
    // conversion below can then give nothing but 0 or 1.
    if (qos != QLatin1String("0") && qos != QLatin1String("1"))
        return QStringLiteral("--mqtt-qos is 0 or 1, not %1").arg(EventFormat::quoted(qos));
    mqtt.qos = qos.toInt();
    mqtt.user = parser.value(declared.mqttUser);
    mqtt.passwordFile = parser.value(declared.mqttPasswordFile);
    // An empty --mqtt-user was refused above, so an empty user here means that the option was not
    // given. Both fields must be filled before this test.
    if (!mqtt.passwordFile.isEmpty() && mqtt.user.isEmpty())
        return QStringLiteral("--mqtt-password-file needs --mqtt-user");
    mqtt.caFile = parser.value(declared.mqttCa);
    if (!mqtt.caFile.isEmpty() && !mqtt.tls)
        return QStringLiteral("--mqtt-ca is for a broker reached with TLS (mqtts://)");
    mqtt.commands = parser.isSet(declared.mqttCommands);
    // parseSize() writes straight into queueBytes and the range is tested afterwards. The || stops
    // at a failed parse, so the limits are compared with a parsed size and not with an old one.
    // When the option is absent nothing here runs and the starting size stands.
    if (parser.isSet(declared.mqttQueue)
        && (!MqttSettings::parseSize(parser.value(declared.mqttQueue), &mqtt.queueBytes)
            || mqtt.queueBytes < SMqttSettings::MinQueueBytes || mqtt.queueBytes > SMqttSettings::MaxQueueBytes)) {
        return QStringLiteral("--mqtt-queue is not a size from 1K to 16G (bytes, or with K, M or G): %1")
            .arg(EventFormat::quoted(parser.value(declared.mqttQueue)));
    }
    return QString();
}

// The send options go out in the order given, whatever their kind: takes
// them into options->sends; an empty string, or what is wrong.
QString collectSends(const QCommandLineParser &parser, SMonitorOptions *options)
{
    // operator[] starts a missing entry at 0, which is the index of the first value.
    QHash<QString, int> taken; // values of each send option used so far
    // optionNames() repeats a name for each time it was given, in command line order. With
    // --send-text A --send-hex 01 --send-text B it lists send-text, send-hex, send-text. That
    // order is what puts the sends in sequence, as values() alone gives the values of one option
    // without their place among the others.
    for (const QString &name : parser.optionNames()) {
        for (const SSendOption &option : SendOptions) {
            // Options of other kinds match no entry of the table and add nothing.
            if (name != QLatin1String(option.name))
                continue;
            // Takes the next unused value of this option. In the example above send-text yields
            // index 0, "A", the first time and index 1, "B", the second, with "01" from send-hex
            // between them.
            const QString value = parser.values(name).at(taken[name]++);
            SGivenSend send;
            // Keeps the option and its value as one text next to the parsed command, built again
            // from the two parts: quotes the shell removed are not restored.
            send.given = QStringLiteral("--%1 %2").arg(name, value);
            QString error;
            if (!option.parse(value, &send.command, &error))
                return QStringLiteral("--%1: %2").arg(name, error);
            options->sends.append(send);
        }
    }
    // Can be decided only after the loop, when the sends are known, and relies on
    // applyTimingOptions() having set repeatMs.
    if (options->repeatMs > 0 && options->sends.isEmpty())
        return QStringLiteral("--repeat needs something to send (a --send-* option)");
    return QString();
}

// Recording a capture and replaying one, a block of their own.
struct SCaptureDeclaredOptions
{
    QCommandLineOption capture {QStringLiteral("capture"),
                                QStringLiteral("Record every byte received and sent, with its time, to <file> (JSON "
                                               "lines), replaced once the run has started (not through a symbolic "
                                               "link)."),
                                QStringLiteral("file")};
    QCommandLineOption replay {QStringLiteral("replay"),
                               QStringLiteral("Play the bytes received in the capture <file> (or the bytes of a raw "
                                              "file, paced at --baud) into the simulated device's line, with their "
                                              "spacing, instead of its own stream."),
                               QStringLiteral("file")};
    // The value stays text because "max" is allowed beside numbers; applyCaptureOptions() turns
    // both into one double.
    QCommandLineOption replaySpeed {QStringLiteral("replay-speed"),
                                    QStringLiteral("Times the recorded pace, from 0.25 to 100 (default 1), or max: as "
                                                   "fast as the line takes."),
                                    QStringLiteral("speed"), QStringLiteral("1")};
    QCommandLineOption replayLoop {QStringLiteral("replay-loop"),
                                   QStringLiteral("Play the capture again from the start once it ends, until the run "
                                                  "ends.")};
    // With the default "0", a replay without this option starts at the beginning through the same
    // conversion and range test as a typed value.
    QCommandLineOption replayFrom {QStringLiteral("replay-from"), QStringLiteral("Start <seconds> into the capture."),
                                   QStringLiteral("seconds"), QStringLiteral("0")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.addOptions({capture, replay, replaySpeed, replayLoop, replayFrom});
    }
};

// Recording works with a port and with the simulated device alike, whereas a replay takes the
// place of the device and so rules out a port. Must run after applyLineOptions(), which sets the
// port name read here.
QString applyCaptureOptions(const QCommandLineParser &parser, const SCaptureDeclaredOptions &declared,
                            SMonitorOptions *options)
{
    options->capturePath = parser.value(declared.capture);
    options->replayPath = parser.value(declared.replay);
    options->replayLoop = parser.isSet(declared.replayLoop);
    for (const QString &error :
         {emptyValue(parser, declared.capture, "a file name"), emptyValue(parser, declared.replay, "a file name")}) {
        if (!error.isEmpty())
            return error;
    }
    // Without a replay, the defaults of speed and start are not read at all and SMonitorOptions
    // keeps its own. An option that would shape a replay is refused, by isSet(), so that its
    // default does not count as given.
    if (!parser.isSet(declared.replay)) {
        for (const QCommandLineOption *option : {&declared.replaySpeed, &declared.replayLoop, &declared.replayFrom}) {
            if (parser.isSet(*option))
                return QStringLiteral("--%1 needs --replay FILE").arg(option->names().last());
        }
        return QString();
    }
    // The replay is the device: no other one with it.
    if (!options->portName.isEmpty())
        return QStringLiteral("--replay plays into the simulated device's line, not with --port");
    // Asked by name because SDeclaredOptions is not passed in. The text must match the name
    // declared there: if the option were renamed, this test would simply be false from then on.
    if (parser.isSet(QStringLiteral("sim-rate")))
        return QStringLiteral("--sim-rate is for the simulated device's own stream, not with --replay");
    const QString speed = parser.value(declared.replaySpeed);
    bool ok = false;
    options->replaySpeed = speed == QLatin1String("max") ? 0 : speed.toDouble(&ok);
    // Written as "not within the range" so that NaN is caught too: it fails both comparisons,
    // which makes the negated whole true. "inf" fails the upper limit. 0.25 and 100 themselves
    // pass.
    if (speed != QLatin1String("max")
        && (!ok
            || !(options->replaySpeed >= CBuiltInDevice::ReplaySettings::MinSpeed
                 && options->replaySpeed <= CBuiltInDevice::ReplaySettings::MaxSpeed))) {
        return QStringLiteral("--replay-speed is a number from %1 to %2, or max, not %3")
            .arg(CBuiltInDevice::ReplaySettings::MinSpeed)
            .arg(CBuiltInDevice::ReplaySettings::MaxSpeed)
            .arg(EventFormat::quoted(speed));
    }
    options->replayFromSeconds = parser.value(declared.replayFrom).toDouble(&ok);
    // The same negated form as for the speed, so NaN is refused here as well. 0 and the maximum
    // are both allowed; a start beyond the capture's end is not noticed here, since the file is
    // not read.
    if (!ok || !(options->replayFromSeconds >= 0 && options->replayFromSeconds <= SMonitorOptions::MaxDurationSeconds))
        return QStringLiteral("--replay-from is a number of seconds from 0 to %1, not %2")
            .arg(SMonitorOptions::MaxDurationSeconds)
            .arg(EventFormat::quoted(parser.value(declared.replayFrom)));
    return QString();
}

// The line's framing, flow control and control lines at open, a block of
// their own, named as picocom and tio name them.
struct SLineDeclaredOptions
{
    // None of the options in this block has a default value, so an absent one would read as an
    // empty string. They are therefore looked at only when given, and the help's defaults are
    // plain text.
    QCommandLineOption dataBits {QStringLiteral("databits"), QStringLiteral("Data bits: 5, 6, 7 or 8 (default 8)."),
                                 QStringLiteral("bits")};
    QCommandLineOption parity {QStringLiteral("parity"),
                               QStringLiteral("Parity: none (the default), odd, even, mark or space."),
                               QStringLiteral("parity")};
    QCommandLineOption stopBits {QStringLiteral("stopbits"), QStringLiteral("Stop bits: 1 (the default), 1.5 or 2."),
                                 QStringLiteral("bits")};
    QCommandLineOption flow {QStringLiteral("flow"),
                             QStringLiteral("Flow control: none (the default), hard (RTS/CTS) or soft (XON/XOFF)."),
                             QStringLiteral("control")};
    QCommandLineOption dtr {QStringLiteral("dtr"),
                            QStringLiteral("Set DTR on or off once the port is open (opening raises it)."),
                            QStringLiteral("on|off")};
    QCommandLineOption rts {QStringLiteral("rts"),
                            QStringLiteral("Set RTS on or off once the port is open (opening raises it)."),
                            QStringLiteral("on|off")};

    void addTo(QCommandLineParser &parser) const { parser.addOptions({dataBits, parity, stopBits, flow, dtr, rts}); }
};

// Turns the texts into line settings and into two bit sets for DTR and RTS. A setting that is not
// given keeps the value SLineSettings starts with, and lineGiven tells the caller whether the user
// asked for any framing or flow control.
QString applyLineSettingOptions(const QCommandLineParser &parser, const SLineDeclaredOptions &declared,
                                SMonitorOptions *options)
{
    SLineSettings &line = options->line;
    // Answers whether the option was given and also records it: once one is found, lineGiven stays
    // true through the later calls. Use it for framing and flow control; a plain isSet() would
    // leave lineGiven unaware of the option.
    const auto given = [&](const QCommandLineOption &option) {
        options->lineGiven = options->lineGiven || parser.isSet(option);
        return parser.isSet(option);
    };
    const auto value = [&](const QCommandLineOption &option) { return parser.value(option); };
    // given() has to stand on the left of the &&: it guards the parse from the empty value of an
    // absent option, and it must run in any case to update lineGiven. The three tests below follow
    // the same pattern.
    if (given(declared.dataBits) && !LineSettingsText::parseDataBits(value(declared.dataBits), &line.dataBits))
        return QStringLiteral("--databits is 5, 6, 7 or 8, not %1").arg(EventFormat::quoted(value(declared.dataBits)));
    if (given(declared.parity) && !LineSettingsText::parseParity(value(declared.parity), &line.parity))
        return QStringLiteral("--parity is none, odd, even, mark or space, not %1")
            .arg(EventFormat::quoted(value(declared.parity)));
    if (given(declared.stopBits) && !LineSettingsText::parseStopBits(value(declared.stopBits), &line.stopBits))
        return QStringLiteral("--stopbits is 1, 1.5 or 2, not %1").arg(EventFormat::quoted(value(declared.stopBits)));
    if (given(declared.flow) && !LineSettingsText::parseFlow(value(declared.flow), &line.flowControl))
        return QStringLiteral("--flow is none, hard or soft, not %1").arg(EventFormat::quoted(value(declared.flow)));
    // Pairs each option with its bit, so both outputs share one loop. The reference member points
    // into declared, which outlives this array.
    const struct
    {
        const QCommandLineOption &option;
        IKestrixLine::ControlLine line;
    } outputs[] = {{declared.dtr, IKestrixLine::Dtr}, {declared.rts, IKestrixLine::Rts}};
    for (const auto &output : outputs) {
        // isSet() and not given(): setting DTR or RTS alone does not count as giving line settings
        // and leaves lineGiven as it was.
        if (!parser.isSet(output.option))
            continue;
        // Blanks around the word and its case do not matter here, so " ON " is taken as "on". The
        // error text still quotes what was typed.
        const QString state = value(output.option).trimmed().toLower();
        if (state != QLatin1String("on") && state != QLatin1String("off"))
            return QStringLiteral("--%1 is on or off, not %2")
                .arg(output.option.names().constFirst(), EventFormat::quoted(value(output.option)));
        // The mask says which outputs to set, outputsOn to which level. With --dtr off --rts on
        // the mask gains both bits and outputsOn gains Rts alone. An output missing from the mask
        // was not mentioned, which is different from being switched off.
        options->outputsMask |= output.line;
        if (state == QLatin1String("on"))
            options->outputsOn |= output.line;
    }
    // The & binds tighter than the &&, so this reads the RTS bit first. It tests the mask and not
    // the level, so --rts off is refused under hardware flow control just as --rts on is. Both the
    // flow setting and the loop above must be done by now.
    if (options->outputsMask & IKestrixLine::Rts && line.flowControl == SLineSettings::FlowControl::RtsCts)
        return QStringLiteral("--rts is the driver's to set under --flow hard (RTS/CTS)");
    return QString();
}

// One file of the run, as sameFiles() and otherFilesThan() compare them.
struct SNamedFile
{
    // With its dashes, as shown in messages. otherFilesThan() compares this text with its
    // argument, which must be spelled the same way.
    QString option;
    QString path;
    // True where the run writes the file, false where it just reads it. sameFiles() lets two
    // readers share a file.
    bool written;
};

// Every file the run reads or writes, by its option.
QVector<SNamedFile> namedFiles(const SMonitorOptions &options)
{
    // Holds the log, the CSV file, the capture, the files to send and the replay, in that order. A
    // new option that names a file gets the checks of sameFiles() and otherFilesThan() by being
    // added here, with the right written flag.
    QVector<SNamedFile> files;
    if (!options.logPath.isEmpty())
        files.append({QStringLiteral("--log"), options.logPath, true});
    if (!options.csvPath.isEmpty())
        files.append({QStringLiteral("--csv"), options.csvPath, true});
    if (!options.capturePath.isEmpty())
        files.append({QStringLiteral("--capture"), options.capturePath, true});
    // Each --send-file gets an entry of its own, so several can carry the same option text. Sends
    // of other kinds have no file and are skipped.
    for (const SGivenSend &send : options.sends) {
        if (send.command.kind == SSendCommand::Kind::File)
            files.append({QStringLiteral("--send-file"), send.command.path, false});
    }
    if (!options.replayPath.isEmpty())
        files.append({QStringLiteral("--replay"), options.replayPath, false});
    return files;
}

// Options that name one file, through links too, where one of them writes
// it: the log and the CSV file would be written into each other, a file sent
// would be emptied by the log before it went out, and a capture would
// replace the capture it replays. A file only read may be named twice. Said
// again of what each written file is once opened (otherFilesThan()).
QString sameFiles(const SMonitorOptions &options)
{
    // Needs the finished options: a path or a send added after this call would not be compared.
    const QVector<SNamedFile> files = namedFiles(options);
    for (int a = 0; a < files.size(); ++a) {
        // Starting at a + 1 compares each pair once and no file with itself: three files give the
        // pairs 0-1, 0-2 and 1-2. The message names the two in the order of namedFiles(), so
        // "--csv x --log x" is reported as --log and --csv.
        for (int b = a + 1; b < files.size(); ++b) {
            if (!files.at(a).written && !files.at(b).written)
                continue;
            // Asks for the identity of the files and not for equal text, since two different paths
            // can lead to one file.
            if (FileIdentity::same(files.at(a).path, files.at(b).path))
                return QStringLiteral("%1 and %2 name the same file, %3: give each its own")
                    .arg(files.at(a).option, files.at(b).option, EventFormat::quoted(files.at(b).path));
        }
    }
    return QString();
}

} // namespace

// Parses up to twice: first the arguments as given, then, where chooseProfile() returns a list of
// its own, that list. After that the apply functions fill the options step by step. The first
// problem reported ends it with an Error result, and each outcome carries the help text.
SParsedCommandLine parseMonitorCommandLine(const QStringList &arguments)
{
    const SDeclaredOptions declared;
    const SCaptureDeclaredOptions captureDeclared;
    const SLineDeclaredOptions lineDeclared;
    const STerminalDeclaredOptions terminalDeclared;
    // A function and not plain statements because chooseProfile() is handed it as well as the
    // arguments. Options declared outside it would be known to the parser below but not to
    // whatever chooseProfile() sets up with it.
    const auto declare = [&](QCommandLineParser &parser) {
        parser.setApplicationDescription(
            QStringLiteral(
                "Serial monitor for a Kestrix device. Loads the Kestrix library, opens the port and shows\n"
                "frames, packets and (with --hex or --text) raw bytes with a timestamp each; ends with a summary.\n"
                "Without --port it starts a simulated device on a pseudo-terminal (not on Windows, which has none).\n"
                "Lines typed on standard input are sent: \"hex BYTES\", \"frame D0,W1,...,W8\", \"packet CODE:HEX\",\n"
                "\"text TEXT\", \"file PATH\"; and the line's commands: \"break [MS]\", \"dtr on|off|toggle\",\n"
                "\"rts on|off|toggle\", \"lines\". With --terminal it is the device's terminal instead.")
            + (CMqttClient::isAvailable()
                   ? QStringLiteral("\nWith --mqtt the events also go to an MQTT broker, as the JSON of --json.")
                   : QString()));
        // All four groups share one parser, so an option name may appear in one group only:
        // QCommandLineParser refuses a name it already has.
        declared.addTo(parser);
        captureDeclared.addTo(parser);
        lineDeclared.addTo(parser);
        terminalDeclared.addTo(parser);
        parser.addPositionalArgument(QStringLiteral("profile|port"),
                                     QStringLiteral("A profile of the configuration file, or the port (as --port)."),
                                     QStringLiteral("[profile|port]"));
    };
    QCommandLineParser parser;
    declare(parser);

    // parse() and not process(), which would print the error and end the program itself. Here the
    // caller gets the outcome and decides.
    const bool parsed = parser.parse(arguments);
    // Taken once, before the result of the parse is looked at, because the failures below return
    // it too.
    const QString usage = parser.helpText();
    if (!parsed)
        return failed(parser.errorText(), usage);
    SProfileChoice profile;
    const QString profileError = chooseProfile(parser, arguments, declare, &profile);
    if (!profileError.isEmpty())
        return failed(profileError, usage);
    // parse() discards what the parser held before, so this list must be complete and not just the
    // profile's additions. An empty list leaves the first parse standing. When a profile was
    // named, the error says so, as the faulty option may come from it and not from the command
    // line.
    if (!profile.arguments.isEmpty() && !parser.parse(profile.arguments)) {
        return failed(profile.name.isEmpty()
                          ? parser.errorText()
                          : QStringLiteral("%1 (with the profile %2)").arg(parser.errorText(), profile.name),
                      usage);
    }

    SParsedCommandLine result;
    result.usage = usage;
    // Looked at before the values are checked, so "--help --baud x" shows the help and not an
    // error about the baud rate. With both options given, help wins. An unknown option or a
    // profile problem has already been reported above.
    if (parser.isSet(declared.help) || parser.isSet(declared.version)) {
        result.outcome =
            parser.isSet(declared.help) ? SParsedCommandLine::Outcome::Help : SParsedCommandLine::Outcome::Version;
        return result;
    }
    // Run one at a time, stopping at the first error. applyLineOptions() and applyTimingOptions()
    // belong in this loop because the steps after it read the port name and repeatMs.
    for (Apply apply : {applyLineOptions, applyViewOptions, applyFileOptions, applyTimingOptions, applyMqttOptions}) {
        const QString error = apply(parser, declared, &result.options);
        if (!error.isEmpty())
            return failed(error, usage);
    }
    // Unlike the loop above, all five calls are made before the first result is looked at. A
    // braced list is evaluated from left to right, so sameFiles() comes last and sees the paths
    // and the sends the others have stored. If several fail, the leftmost error is the one
    // returned.
    for (const QString &error : {applyCaptureOptions(parser, captureDeclared, &result.options),
                                 applyLineSettingOptions(parser, lineDeclared, &result.options),
                                 applyTerminalOptions(parser, terminalDeclared, &result.options),
                                 collectSends(parser, &result.options), sameFiles(result.options)}) {
        if (!error.isEmpty())
            return failed(error, usage);
    }
    result.options.profile = profile.name;
    // Set last: a result says Run when every check above has passed.
    result.outcome = SParsedCommandLine::Outcome::Run;
    return result;
}

// Gives the files that the file of one option must not coincide with, for the check made once it
// is open. Option is spelled with its dashes. For "--log" with --log a --csv b --replay c the
// result is b and c: files that are just read count too.
QVector<WritableFile::SOtherFile> otherFilesThan(const SMonitorOptions &options, const QString &option)
{
    QVector<WritableFile::SOtherFile> others;
    for (const SNamedFile &file : namedFiles(options)) {
        // Compares the option and not the path: asking for "--send-file" would leave out all files
        // to send, not one of them.
        if (file.option != option)
            others.append({file.option, file.path});
    }
    return others;
}
