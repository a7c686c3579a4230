// SPDX-License-Identifier: MIT
#ifndef CCAPTURERECORDER_H
#define CCAPTURERECORDER_H

#include "ccapturewriter.h"
#include "hostevent.h"
#include "writablefile.h"

#include <QByteArray>
#include <QObject>

class CKestrixHost;

// Records what a host's port carries into a capture (CCaptureWriter): each
// chunk the tool reported read, as it reported it, and the bytes the tool
// reported written, each write its own chunk, taken in order from the bytes
// queued for sending. A capture holds what went on the line: bytes queued
// and dropped with the tool's send buffer when the port closed never went
// out, and are not in it.
//
// Each chunk is stamped when it reaches the host's thread.
//
// Main thread only, beside the host.
class CCaptureRecorder : public QObject
{
    Q_OBJECT

public:
    explicit CCaptureRecorder(CKestrixHost &host, qint64 queueBytes = CCaptureWriter::DefaultQueueBytes,
                              QObject *parent = nullptr);

    // Whether start() could replace or make the capture at path, found
    // without touching it, as WritableFile says for every file a host
    // writes: false with a one-line reason.
    static bool canOpen(const QString &path, QString *error);
    // The run's other files, which the capture must not be once opened.
    void setOthers(const QVector<WritableFile::SOtherFile> &others) { m_others = others; }
    // Replaces or makes the capture at path (opened as WritableFile::open()
    // opens it), its header naming this program, the port and its baud
    // rate. False with a one-line reason.
    bool start(const QString &path, const QString &port, qint32 baudRate, QString *error);
    // The line's settings: while recording, a record of a change of them.
    // start() names in its header those the host's tool runs at.
    void setLineSettings(const SLineSettings &settings);
    // The device changed a control line (a LinesChanged event): its record.
    void addLinesChanged(const SHostEvent &event);
    // Writes the rest and closes the capture; false with the reason a write
    // failed (the capture has ended then too).
    bool stop(QString *error);
    bool isRecording() const { return m_writer.isOpen(); }
    const CCaptureWriter &writer() const { return m_writer; }

signals:
    // A write failed; the capture has ended.
    void failed(const QString &reason);

private:
    void onEvent(const SHostEvent &event);
    void onWritten(int count);
    // The next count bytes of those on their way, as far as they were seen.
    QByteArray take(qint64 count);

    CKestrixHost &m_host;
    CCaptureWriter m_writer;
    QVector<WritableFile::SOtherFile> m_others;
    SLineSettings m_lineSettings;
    // Queued for sending and not reported written yet, oldest first, from
    // m_unwrittenStart on.
    QByteArray m_unwritten;
    int m_unwrittenStart = 0;
    // On their way when the capture began, so never seen: they go out first.
    qint64 m_unseen = 0;
};

#endif // CCAPTURERECORDER_H
