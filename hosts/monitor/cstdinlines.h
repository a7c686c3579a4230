#ifndef CSTDINLINES_H
#define CSTDINLINES_H

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Lines typed on standard input (or piped into it), one signal each, without
// blocking the event loop. Stops quietly at the end of input or when there is
// no standard input at all. POSIX.
class CStdinLines : public QObject
{
    Q_OBJECT

public:
    explicit CStdinLines(QObject *parent = nullptr);

signals:
    void line(const QString &line);

private:
    void readAvailable();

    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_partial;   // the start of a line whose end has not come yet
};

#endif // CSTDINLINES_H
