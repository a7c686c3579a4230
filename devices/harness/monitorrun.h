// SPDX-License-Identifier: MIT
#ifndef HARNESS_MONITORRUN_H
#define HARNESS_MONITORRUN_H

// kestrix-monitor run as a user runs it (KESTRIX_MONITOR is its path), for
// the tests and benchmarks that drive the real executable. POSIX.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVector>

#include <csignal>

// One run of the monitor. Its standard output is read as it comes, line by
// line; with --json every line must be one JSON object.
class MonitorRun
{
public:
    static constexpr int Deadline = 30000; // ms, for anything the monitor does

    // outputFile: where standard output goes instead of to the test.
    // launcher: a program and its arguments that run the monitor (prlimit ... --).
    explicit MonitorRun(const QStringList &arguments, const QString &outputFile = QString(),
                        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                        const QStringList &launcher = QStringList())
    {
        if (!outputFile.isEmpty())
            m_process.setStandardOutputFile(outputFile);
        m_process.setProcessEnvironment(environment);
        if (launcher.isEmpty()) {
            m_process.setProgram(QStringLiteral(KESTRIX_MONITOR));
            m_process.setArguments(arguments);
        } else {
            m_process.setProgram(launcher.first());
            m_process.setArguments(launcher.mid(1) + QStringList {QStringLiteral(KESTRIX_MONITOR)} + arguments);
        }
        m_process.start();
    }

    ~MonitorRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(Deadline);
        }
    }

    void type(const QByteArray &lines) { m_process.write(lines); }
    // The most memory it has held so far (VmHWM), in MiB; -1 once it ended.
    double peakMiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (m_process.state() == QProcess::NotRunning || !status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        }
        return -1;
    }
    void interrupt(int signal = SIGINT) { ::kill(static_cast<pid_t>(m_process.processId()), signal); }

    // True when the monitor ended by itself within timeoutMs; otherwise says
    // how it did not.
    bool finish(int timeoutMs = Deadline)
    {
        m_process.closeWriteChannel();
        // waitForFinished says false for a process whose end was already
        // seen, as it may have been while a QTRY loop ran the event loop.
        const bool finished = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
        readOutput();
        if (finished && m_process.exitStatus() == QProcess::NormalExit)
            return true;
        qWarning("the monitor %s; it wrote to standard error: %s", finished ? "crashed" : "did not end",
                 m_process.readAllStandardError().constData());
        return false;
    }
    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() != QProcess::NormalExit; }
    qint64 processId() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    QStringList lines()
    {
        readOutput();
        return m_lines;
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

    QVector<QJsonObject> events()
    {
        QVector<QJsonObject> events;
        for (const QString &line : lines()) {
            QJsonParseError error {};
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                qWarning("not a JSON object: %s", qPrintable(line));
            events.append(document.object());
        }
        return events;
    }

    // The events named name, after the first event named after (if given).
    QVector<QJsonObject> events(const QString &name, const QString &after = QString())
    {
        QVector<QJsonObject> found;
        bool counting = after.isEmpty();
        for (const QJsonObject &event : events()) {
            const QString eventName = event.value(QStringLiteral("event")).toString();
            if (counting && eventName == name)
                found.append(event);
            counting = counting || eventName == after;
        }
        return found;
    }

private:
    void readOutput()
    {
        m_partial.append(m_process.readAllStandardOutput());
        int end = 0;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_partial.left(end)));
            m_partial.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_partial;
    QStringList m_lines;
};

inline QJsonObject summaryOf(const QVector<QJsonObject> &events)
{
    return events.isEmpty() ? QJsonObject() : events.last();
}

inline int intAt(const QJsonObject &object, const char *path)
{
    QJsonValue value = object;
    for (const QString &key : QString::fromLatin1(path).split(QLatin1Char('.')))
        value = value.toObject().value(key);
    return value.toInt(-1);
}

#endif // HARNESS_MONITORRUN_H
