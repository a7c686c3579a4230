#ifndef CRECORDER_H
#define CRECORDER_H

#include "hostevent.h"

#include <QFile>
#include <QString>

// Records from the moment it is started: the events to one file, one line
// each in the monitor's log format or as JSON lines, and every frame to a
// second file as CSV (time, data byte, eight words). Raw bytes are left out
// of the events, as the monitor leaves them out without --hex.
//
// Main thread only.
class CRecorder
{
public:
    // False with a one-line reason when either file cannot be written.
    bool start(const QString &eventsPath, const QString &framesPath, bool json, QString *error);
    void stop();
    bool isRecording() const { return m_events.isOpen(); }

    void write(const SHostEvent &event);
    // Hands what was written to the system, so that a crash loses little.
    void flush();

    qint64 framesWritten() const { return m_framesWritten; }
    QString eventsPath() const { return m_events.fileName(); }
    QString framesPath() const { return m_frames.fileName(); }

    // The frames file beside an events file: "run.log" -> "run-frames.csv".
    static QString framesPathFor(const QString &eventsPath);
    static QString csvHeader();
    static QString csvRow(const SHostEvent &frame);

private:
    QFile m_events;
    QFile m_frames;
    bool m_json = false;
    qint64 m_framesWritten = 0;
};

#endif // CRECORDER_H
