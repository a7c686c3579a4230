// SPDX-License-Identifier: MIT
#include "scopeoptions.h"

#include <QCommandLineParser>

#include <cmath>

// Turns the argument list into an outcome, the options and a usage text, and leaves printing and
// exiting to the caller. Syntax is checked first, then help and version are answered, then the
// values are checked one after another, and the first failure ends the parse with its message.
// Options that were not given keep the defaults of SScopeOptions. After an error the options may
// be partly filled, so the outcome has to be read before them.
SParsedScopeCommandLine parseScopeCommandLine(const QStringList &arguments)
{
    SParsedScopeCommandLine parsed;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("kestrix-scope: the device's frames as they come, on the desktop"));
    // Declared as an ordinary option, so that asking for help becomes an outcome to return like
    // the others.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this list."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral(
                                         "Show the scope's version and licence, and those of its libraries."));
    // The last argument names the value, which is what makes the parser expect one. Options
    // without it, such as help and version, are plain switches.
    const QCommandLineOption
        port(QStringLiteral("port"),
             QStringLiteral("Open this port at the start (default: the last one, else the simulated device)."),
             QStringLiteral("name"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Baud rate (default: the last one, else 115200)."),
                                  QStringLiteral("n"));
    const QCommandLineOption library(QStringLiteral("library"),
                                     QStringLiteral("Load the library from this path (default: beside the program)."),
                                     QStringLiteral("path"));
    // The default in this text is written by hand and has to follow SScopeOptions::historyFrames,
    // 1 << 21 = 2097152.
    const QCommandLineOption history(QStringLiteral("history"),
                                     QStringLiteral("Frames the plot holds (default 2097152)."),
                                     QStringLiteral("frames"));
    const QCommandLineOption
        simRate(QStringLiteral("sim-rate"),
                QStringLiteral("Frames per second of the simulated device (default 25; 0: as fast as the line takes)."),
                QStringLiteral("fps"));
    const QCommandLineOption replay(QStringLiteral("replay"),
                                    QStringLiteral("Replay this capture (or raw file of bytes, paced at --baud) at "
                                                   "the start, instead of opening a port."),
                                    QStringLiteral("file"));
    const QCommandLineOption grab(QStringLiteral("grab"),
                                  QStringLiteral("Write a picture of the window to this PNG file at the end."),
                                  QStringLiteral("file"));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("End after this many seconds."),
                                      QStringLiteral("s"));
    parser.addOptions({help, version, port, baud, library, history, simRate, replay, grab, duration});
    // Taken after addOptions(), since the text lists the options known by then, and before the
    // first return, so that every outcome carries it.
    parsed.usage = parser.helpText();

    // Unlike process(), parse() neither prints nor exits; it returns false on an unknown option or
    // a missing value. It takes the first argument for the program's name and skips it.
    if (!parser.parse(arguments)) {
        parsed.outcome = SParsedScopeCommandLine::Outcome::Error;
        parsed.error = parser.errorText();
        return parsed;
    }
    // Answered before the values are looked at: --help --baud x gives Help, while --help with an
    // unknown option has already ended as an error above.
    if (parser.isSet(help)) {
        parsed.outcome = SParsedScopeCommandLine::Outcome::Help;
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.outcome = SParsedScopeCommandLine::Outcome::Version;
        return parsed;
    }
    // Captures the result by reference to mark it as failed, then returns a copy, so a check can
    // end the function in one statement.
    const auto fail = [&parsed](const QString &error) {
        parsed.outcome = SParsedScopeCommandLine::Outcome::Error;
        parsed.error = error;
        return parsed;
    };
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    // A reference, so the values land in the result itself. value() gives an empty string for an
    // option not given, which is the default of these paths and names; of an option given twice,
    // it gives the last.
    SScopeOptions &options = parsed.options;
    options.portName = parser.value(port);
    options.libraryPath = parser.value(library);
    options.grabPath = parser.value(grab);
    options.replayPath = parser.value(replay);
    // Catches --replay= with nothing after it, which would otherwise look the same as no replay at
    // all.
    if (parser.isSet(replay) && options.replayPath.isEmpty())
        return fail(QStringLiteral("--replay takes a file"));
    if (!options.replayPath.isEmpty() && !options.portName.isEmpty())
        return fail(QStringLiteral("--replay plays into the built-in device, not with --port"));
    bool ok = true;
    if (parser.isSet(baud)) {
        // toInt() also clears ok when the number overflows. Zero is refused because in the options
        // it stands for a rate not given.
        options.baudRate = parser.value(baud).toInt(&ok);
        if (!ok || options.baudRate <= 0)
            return fail(QStringLiteral("--baud takes a number above 0: %1").arg(parser.value(baud)));
    }
    if (parser.isSet(history)) {
        // Both ends are allowed; 1 << 28 is the 268435456 written out in the message.
        options.historyFrames = parser.value(history).toInt(&ok);
        if (!ok || options.historyFrames < 64 || options.historyFrames > (1 << 28))
            return fail(QStringLiteral("--history takes 64 to 268435456 frames: %1").arg(parser.value(history)));
    }
    if (parser.isSet(simRate)) {
        const double rate = parser.value(simRate).toDouble(&ok);
        if (!ok || !std::isfinite(rate) || rate < 0 || rate > CBuiltInDevice::Settings::MaxFramesPerSecond) {
            return fail(QStringLiteral("--sim-rate takes 0 to %1 frames a second: %2")
                            .arg(CBuiltInDevice::Settings::MaxFramesPerSecond)
                            .arg(parser.value(simRate)));
        }
        options.simulator.framesPerSecond = rate;
    }
    if (parser.isSet(duration)) {
        // Zero is refused, as it means no time limit in the options; fractions such as 0.5 pass.
        // The upper limit gives 2000000 x 1000 = 2000000000 ms, below the 2147483647 of a signed
        // 32-bit interval.
        options.durationSeconds = parser.value(duration).toDouble(&ok);
        if (!ok || !std::isfinite(options.durationSeconds) || options.durationSeconds <= 0
            || options.durationSeconds > SScopeOptions::MaxDurationSeconds) {
            return fail(QStringLiteral("--duration takes seconds above 0 and at most %1: %2")
                            .arg(SScopeOptions::MaxDurationSeconds)
                            .arg(parser.value(duration)));
        }
    }
    // The outcome is still Run, its initial value.
    return parsed;
}
