#ifndef CEVENTOUTPUT_H
#define CEVENTOUTPUT_H

#include "hostevent.h"

#include "clinefile.h"

#include <QString>

#include <cstdio>
#include <memory>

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

    // The log: every line shown, from the first one on. It is opened only
    // once the run has started (openFiles).
    void setLog(std::unique_ptr<CLineFile> log);
    bool openFiles(QString *error);
    // The run could not start: a log that is appended to gets the reason,
    // one that would have been replaced stays as it was.
    void startFailed(const QString &reason);

    void write(const SHostEvent &event);
    void writeSummary(const SHostSummary &summary);
    void setStatus(const QString &status);

private:
    void writeLine(const QString &line);
    void clearStatus();
    void drawStatus();

    Settings m_settings;
    std::FILE *m_out;
    std::unique_ptr<CLineFile> m_log;
    QString m_status;
    bool m_statusDrawn = false;
};

#endif // CEVENTOUTPUT_H
