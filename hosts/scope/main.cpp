// SPDX-License-Identifier: MIT
// kestrix-scope: the device's frames as moving waveforms, tables and bytes,
// in a desktop window that is also a complete Kestrix host. See CScopeWindow.
#include "ccapturefile.h"
#include "cscopewindow.h"
#include "eventformat.h"
#include "scopehelp.h"
#include "scopeoptions.h"

#include <QApplication>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// 1 is returned when the window fails to start or the timed picture cannot be saved, 2 when there
// is no display, the command line is bad or the replay does not open.
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// Without a display Qt would abort on its own; say how to run instead.
bool hasDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // One of the three is enough; QT_QPA_PLATFORM counts because it can name a platform that needs
    // no display, such as offscreen.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    // The version needs no display, which the window's application does.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s", qPrintable(ScopeHelp::versionText()));
            return 0;
        }
    }
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "kestrix-scope: no display. Run it on a desktop, under Xvfb (xvfb-run kestrix-scope),\n"
                     "or without a screen: QT_QPA_PLATFORM=offscreen kestrix-scope --duration 5 --grab scope.png\n");
        return ExitUsage;
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrix"));
    QCoreApplication::setApplicationName(QStringLiteral("kestrix-scope"));

    const SParsedScopeCommandLine commandLine = parseScopeCommandLine(QCoreApplication::arguments());
    switch (commandLine.outcome) {
    case SParsedScopeCommandLine::Outcome::Help:
        std::printf("%s", qPrintable(commandLine.usage));
        return 0;
    case SParsedScopeCommandLine::Outcome::Version:
        std::printf("%s", qPrintable(ScopeHelp::versionText()));
        return 0;
    case SParsedScopeCommandLine::Outcome::Error:
        std::fprintf(stderr, "kestrix-scope: %s\n%s", qPrintable(commandLine.error), qPrintable(commandLine.usage));
        return ExitUsage;
    case SParsedScopeCommandLine::Outcome::Run:
        break;
    }
    const SScopeOptions &options = commandLine.options;

    // A capture that cannot be played is a bad command line: nothing starts.
    std::unique_ptr<CCaptureFile> replay;
    if (!options.replayPath.isEmpty()) {
        replay = std::make_unique<CCaptureFile>();
        QString why;
        if (!replay->open(options.replayPath, options.baudRate > 0 ? options.baudRate : 115200, &why)) {
            // The user's path, shown with its control characters escaped.
            std::fprintf(stderr, "kestrix-scope: %s\n",
                         qPrintable(EventFormat::printable(
                             QStringLiteral("cannot replay %1: %2").arg(options.replayPath, why))));
            return ExitUsage;
        }
    }

    CScopeWindow window(options);
    if (replay)
        window.replayAtStart(options.replayPath, std::move(replay));
    QString error;
    if (!window.start(&error)) {
        std::fprintf(stderr, "kestrix-scope: %s\n", qPrintable(error));
        return ExitFailed;
    }
    window.show();

    int exitCode = 0;
    if (options.durationSeconds > 0) {
        QTimer::singleShot(static_cast<int>(std::lround(options.durationSeconds * 1000)), &window, [&] {
            if (!options.grabPath.isEmpty() && !window.grab().save(options.grabPath)) {
                std::fprintf(stderr, "kestrix-scope: cannot write %s\n", qPrintable(options.grabPath));
                exitCode = ExitFailed;
            }
            window.close();
        });
    } else if (!options.grabPath.isEmpty()) {
        QObject::connect(&app, &QApplication::aboutToQuit, &window, [&] { window.grab().save(options.grabPath); });
    }
    const int appCode = app.exec();
    return exitCode != 0 ? exitCode : appCode;
}
