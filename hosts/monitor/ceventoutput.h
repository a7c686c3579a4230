#ifndef CEVENTOUTPUT_H
#define CEVENTOUTPUT_H

#include "hostevent.h"

#include <QFile>
#include <QString>

#include <cstdio>

// Where events go: standard output, and the log file when there is one, each
// line the same in both. On a terminal a status line stays below the events:
// it is cleared before each event and drawn again after it. It never goes to
// the log.
//
// Main thread only.
class CEventOutput
{
public:
    struct Settings
    {
        bool json = false;
        bool showBytes = false;     // rx and tx events; otherwise they are dropped
        bool quiet = false;         // only what happens to the run and the port, and the summary
        bool statusLine = false;    // draw the status line (standard output is a terminal)
    };

    explicit CEventOutput(const Settings &settings, std::FILE *out = stdout);
    ~CEventOutput();

    // False with a reason when the log file cannot be written.
    bool openLog(const QString &path, QString *error);

    void write(const SHostEvent &event);
    void writeSummary(const SHostSummary &summary);
    void setStatus(const QString &status);

private:
    void writeLine(const QString &line);
    void clearStatus();
    void drawStatus();

    Settings m_settings;
    std::FILE *m_out;
    QFile m_log;
    QString m_status;
    bool m_statusDrawn = false;
};

#endif // CEVENTOUTPUT_H
