// SPDX-License-Identifier: MIT
// kestrix-monitor: a serial monitor that is also a complete Kestrix host.
// See CMonitor for one run, CKestrixHost for the host side.
#include "ccapturefile.h"
#include "ccapturerecorder.h"
#include "ceventoutput.h"
#include "cmonitor.h"
#include "cmqttclient.h"
#include "cprofiles.h"
#include "cquitsignals.h"
#include "cstdinlines.h"
#include "cterminalscreen.h"
#include "cterminalsession.h"
#include "eventformat.h"
#include "licencetext.h"
#include "monitoroptions.h"
#include "portpresence.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// One line: the paths and names of the user's in it may hold anything, and
// reach a terminal with their control characters shown, not obeyed.
void printError(const QString &reason)
{
    std::fprintf(stderr, "kestrix-monitor: %s\n", qPrintable(EventFormat::printable(reason)));
}

// The status to end with once standard output has been handed all it was
// given: a write that failed and was not reported yet fails the run.
int afterOutput(int status, bool failureReported = false)
{
    // A text longer than the buffer (the help) was partly written by printf
    // itself, which said then why it failed.
    const int earlier = std::ferror(stdout) ? errno : 0;
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    const int why = errno ? errno : earlier ? earlier : EIO;
    if (!failureReported)
        printError(
            QStringLiteral("cannot write to standard output: %1").arg(QString::fromLocal8Bit(std::strerror(why))));
    return ExitFailed;
}

// The machine's ports, each with the profiles that open it, then every
// profile with its port and whether that is there now (a pseudo-terminal or
// a network port is not among the machine's serial ports).
int listPorts(bool json)
{
    const QVector<PortPresence::SPortDescription> ports = PortPresence::availablePorts();
    CProfiles profiles;
    QString error;
    // Read once already by the command line's parser, which stops at an error.
    profiles.load(CProfiles::defaultPath(), &error);
    for (const PortPresence::SPortDescription &port : ports) {
        const QStringList matching = profiles.matching(port.location);
        if (json) {
            QJsonObject object = QJsonDocument::fromJson(PortPresence::json(port).toUtf8()).object();
            if (!matching.isEmpty())
                object.insert(QStringLiteral("profiles"), QJsonArray::fromStringList(matching));
            std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
        } else {
            const QString line =
                PortPresence::text(port)
                + (matching.isEmpty() ? QString()
                                      : QStringLiteral("  profiles: ") + matching.join(QStringLiteral(", ")));
            std::printf("%s\n", line.toUtf8().constData());
        }
    }
    if (ports.isEmpty() && !json)
        std::printf("no serial ports found\n");
    for (const CProfiles::SProfile &profile : profiles.profiles()) {
        const QString port = CProfiles::portFromArgument(profile.port());
        const bool present = !port.isEmpty() && PortPresence::isPresent(port);
        if (json) {
            QJsonObject object {{QStringLiteral("profile"), profile.name}};
            if (!port.isEmpty()) {
                object.insert(QStringLiteral("port"), port);
                object.insert(QStringLiteral("present"), present);
            }
            std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
            continue;
        }
        const QString where = port.isEmpty()
                                  ? QStringLiteral("the simulated device")
                                  : QStringLiteral("%1 (%2)").arg(port, present ? QStringLiteral("there")
                                                                                : QStringLiteral("not there now"));
        std::printf("%s\n", EventFormat::printable(QStringLiteral("profile %1: %2").arg(profile.name, where))
                                .toUtf8()
                                .constData());
    }
    return afterOutput(0);
}

// The capture of --replay, opened and checked whole; null with the reason
// on standard error.
std::unique_ptr<CCaptureFile> openReplay(const SMonitorOptions &options)
{
    auto capture = std::make_unique<CCaptureFile>();
    QString error;
    if (!capture->open(options.replayPath, options.baudRate, &error)) {
        printError(QStringLiteral("cannot replay %1: %2").arg(options.replayPath, error));
        return nullptr;
    }
    if (options.replayFromSeconds * 1e6 > capture->lengthUs()) {
        printError(QStringLiteral("--replay-from %1 is past the end of %2, which is %3 s long")
                       .arg(options.replayFromSeconds)
                       .arg(options.replayPath)
                       .arg(capture->lengthUs() / 1e6, 0, 'f', 3));
        return nullptr;
    }
    return capture;
}

// One run: from the start to the summary. Its exit status.
int run(const SMonitorOptions &options)
{
    // A capture that cannot be played is a bad command line: nothing starts.
    std::unique_ptr<CCaptureFile> replay;
    if (!options.replayPath.isEmpty() && !(replay = openReplay(options)))
        return ExitUsage;

    CEventOutput::Settings outputSettings;
    outputSettings.json = options.json;
    outputSettings.bytes = options.hex    ? CEventOutput::BytesView::Hex
                           : options.text ? CEventOutput::BytesView::Text
                                          : CEventOutput::BytesView::None;
    outputSettings.timestamps = options.timestamps;
    outputSettings.quiet = options.quiet;
    outputSettings.statusLine = !options.json && Terminal::outputTakesControls() && !options.terminal.enabled;
    // The terminal view: the screen is the device's, the status in its last
    // row. It outlives the output, which writes to it to the end.
    std::unique_ptr<CTerminalScreen> terminalScreen;
    CEventOutput output(outputSettings, stdout, Terminal::outputColumns);
    if (options.terminal.enabled) {
        terminalScreen =
            std::make_unique<CTerminalScreen>(stdout, Terminal::outputTakesControls(), Terminal::outputIsTerminal(),
                                              Terminal::outputRows, Terminal::outputColumns);
        CTerminalText &text = terminalScreen->text();
        text.setMap(options.terminal.inputMap);
        text.setTimestamps(options.terminal.stampLines ? options.timestamps : EventFormat::Timestamp::None);
        if (options.hex)
            terminalScreen->setHex(true);
        output.setTerminal(terminalScreen.get());
    }
    QString error;
    if (!options.logPath.isEmpty()) {
        const CLineFile::Mode mode = options.logAppend ? CLineFile::Mode::Append : CLineFile::Mode::Replace;
        auto log = std::make_unique<CLineFile>(QStringLiteral("the log"), options.logPath, mode);
        log->setAppendOption(QStringLiteral("--log-append"));
        log->setOthers(otherFilesThan(options, QStringLiteral("--log")));
        if (!log->canOpen(&error)) {
            printError(error);
            return ExitFailed;
        }
        output.setLog(std::move(log));
    }
    if (!options.csvPath.isEmpty()) {
        auto csv =
            std::make_unique<CLineFile>(QStringLiteral("the CSV file"), options.csvPath, CLineFile::Mode::Replace);
        csv->setOthers(otherFilesThan(options, QStringLiteral("--csv")));
        if (!csv->canOpen(&error)) {
            printError(error);
            return ExitFailed;
        }
        output.setCsv(std::move(csv));
    }
    if (!options.capturePath.isEmpty() && !CCaptureRecorder::canOpen(options.capturePath, &error)) {
        printError(error);
        return ExitFailed;
    }

    CMonitor monitor(options, output);
    if (replay)
        monitor.setReplay(std::move(replay));
    CQuitSignals quitSignals;
    QObject::connect(&quitSignals, &CQuitSignals::quitRequested, &monitor, &CMonitor::requestEnd);
    QObject::connect(
        &monitor, &CMonitor::finished, qApp, [](int exitCode) { QCoreApplication::exit(exitCode); },
        Qt::QueuedConnection);
    if (!monitor.start(&error) || !output.openFiles(&error)) {
        output.startFailed(error);
        printError(error);
        return afterOutput(ExitFailed, true);
    }
    // Where the status line is drawn, what is typed is shown in it; in the
    // terminal view every key goes to the device.
    CStdinLines input(options.terminal.enabled    ? CStdinLines::Input::Raw
                      : outputSettings.statusLine ? CStdinLines::Input::Keys
                                                  : CStdinLines::Input::Lines);
    std::unique_ptr<CTerminalSession> keys;
    if (terminalScreen) {
        keys = std::make_unique<CTerminalSession>(options.terminal, options.timestamps, *terminalScreen, monitor);
        QObject::connect(&input, &CStdinLines::keys, keys.get(), &CTerminalSession::takeKeys);
    }
    QObject::connect(&input, &CStdinLines::line, &monitor, &CMonitor::sendLine);
    QObject::connect(&input, &CStdinLines::typing, &output, &CEventOutput::setTyped);
    const int status = QCoreApplication::exec();
    if (monitor.error().isEmpty())
        return afterOutput(status);
    printError(monitor.error());
    return afterOutput(ExitFailed, true);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrix-monitor"));

    const SParsedCommandLine commandLine = parseMonitorCommandLine(QCoreApplication::arguments());
    switch (commandLine.outcome) {
    case SParsedCommandLine::Outcome::Help:
        std::printf("%s", qPrintable(commandLine.usage));
        return afterOutput(0);
    case SParsedCommandLine::Outcome::Version:
        std::printf("kestrix-monitor %s\n%s\nBuilt with %s.\n", KESTRIX_VERSION,
                    qPrintable(LicenceText::kestrix(QStringLiteral("kestrix-monitor"))), qPrintable(LicenceText::qt()));
        if (CMqttClient::isAvailable())
            std::printf("Built with %s.\n", qPrintable(LicenceText::mosquitto()));
        return afterOutput(0);
    case SParsedCommandLine::Outcome::Error:
        printError(commandLine.error);
        std::fprintf(stderr, "%s", qPrintable(commandLine.usage));
        return ExitUsage;
    case SParsedCommandLine::Outcome::Run:
        break;
    }
    const SMonitorOptions &options = commandLine.options;
    if (options.listPorts)
        return listPorts(options.json);
    return run(options);
}
