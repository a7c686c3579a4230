#ifndef CQUITSIGNALS_H
#define CQUITSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGINT (Ctrl-C), SIGTERM and SIGHUP (the terminal or the ssh
// connection closed) into a Qt signal on the main thread, so that the monitor
// can end cleanly: the handler only writes one byte to a pipe that the event
// loop watches. One instance per process. POSIX.
class CQuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit CQuitSignals(QObject *parent = nullptr);
    ~CQuitSignals() override;

signals:
    void quitRequested();

private:
    QSocketNotifier *m_notifier = nullptr;
};

#endif // CQUITSIGNALS_H
