// SPDX-License-Identifier: MIT
#ifndef CQUITSIGNALS_H
#define CQUITSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns Ctrl-C and the terminal going away into a Qt signal on the main
// thread, so that the monitor can end cleanly; one signal per request.
//
// POSIX (cquitsignals_posix.cpp): SIGINT, SIGTERM and SIGHUP (the terminal
// or the ssh connection closed); the handler only writes one byte to a pipe
// that the event loop watches; SIGPIPE is ignored, so that a write to a
// reader that went away fails like any other. Windows
// (cquitsignals_win.cpp): Ctrl-C, Ctrl-Break and the console window closed,
// whose handler holds the close back for a few seconds while the run ends.
//
// One instance per process.
class CQuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit CQuitSignals(QObject *parent = nullptr);
    ~CQuitSignals() override;

signals:
    void quitRequested();

private:
    QSocketNotifier *m_notifier = nullptr; // POSIX: the watch on the handler's pipe
};

#endif // CQUITSIGNALS_H
