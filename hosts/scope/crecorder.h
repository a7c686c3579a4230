// SPDX-License-Identifier: MIT
#ifndef CRECORDER_H
#define CRECORDER_H

#include "cchannels.h"
#include "hostevent.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

// Records from the moment it is started: the events to one file, one line
// each in the monitor's log format or as JSON lines, and every frame to a
// second file as CSV (time, data byte, and the eight channels' values under
// their names as they were at the start; see FrameCsv). Raw bytes are left
// out of the events, as the monitor leaves them out without --hex.
//
// Nothing is lost to it: filesFor() names every file a recording writes,
// with the extension of its format, so that the user can be asked about
// each one there already; start() opens them all before it empties any, so
// that a file it cannot open leaves the others as they were; and the first
// write that fails stops the recording, with the reason.
//
// Main thread only.
class CRecorder
{
public:
    enum class Format { Log, JsonLines };

    // The files a recording to chosenPath writes, the events' first: the
    // format's extension added unless the name has it, and the frames'
    // file beside it ("run" as a log: run.log and run-frames.csv).
    static QStringList filesFor(const QString &chosenPath, Format format);
    static QString extensionOf(Format format); // ".log", ".jsonl"
    // The format a name's extension says; a log for any other.
    static Format formatOf(const QString &path);
    // Of files, those a start would empty.
    static QStringList existing(const QStringList &files);

    // What the frames' file calls the channels and how it writes their
    // values, from the next start on (W1 to W8, the words, until set).
    void setChannels(const CChannels::Set &channels) { m_channels = channels; }

    // Records to the two files (as filesFor() names them). False with a
    // one-line reason when either cannot be opened; then neither was changed.
    bool start(const QString &eventsPath, const QString &framesPath, Format format, QString *error);
    void stop();
    bool isRecording() const { return m_events.isOpen(); }

    void write(const SHostEvent &event);
    // Hands what was written to the system, so that a crash loses little.
    // False with the reason once a write failed: the recording has stopped.
    bool flush(QString *error);

    qint64 framesWritten() const { return m_framesWritten; }
    qint64 bytesWritten() const { return m_bytesWritten; }
    // Since the start, while recording.
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }
    QString eventsPath() const { return m_events.fileName(); }
    QString framesPath() const { return m_frames.fileName(); }

    // The frames file beside an events file: "run.log" -> "run-frames.csv".
    static QString framesPathFor(const QString &eventsPath);
    static QString csvHeader(const CChannels::Set &channels = CChannels::standard());
    static QString csvRow(const SHostEvent &frame, const CChannels::Set &channels = CChannels::standard());

private:
    void append(QFile &file, const QByteArray &line);

    QFile m_events;
    QFile m_frames;
    Format m_format = Format::Log;
    CChannels::Set m_channels = CChannels::standard();
    CChannels::Set m_recording = CChannels::standard(); // as they were at the start
    qint64 m_framesWritten = 0;
    qint64 m_bytesWritten = 0;
    QString m_failure; // the first write that failed
    QElapsedTimer m_clock;
};

#endif // CRECORDER_H
