// SPDX-License-Identifier: MIT
#ifndef CLINEFILE_H
#define CLINEFILE_H

#include "writablefile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

// A file that a run writes line by line (the log, the CSV file of frames).
//
// It is opened only once the run has started, so that a run that cannot
// start leaves an existing file as it was; the lines written before that wait
// in memory. Lines are buffered here and go out with flush(), whole: a
// write that fails (a full disk) names its reason, and the file is cut back
// to its last whole line. What it can write is what WritableFile says: a
// path that is a symbolic link is replaced by no one, only added to, and the
// file opened is none of the run's other files.
//
// Main thread only.
class CLineFile
{
public:
    using Mode = WritableFile::Mode;

    // what: how messages name the file ("the log").
    CLineFile(const QString &what, const QString &path, Mode mode);

    QString path() const { return m_path; }
    Mode mode() const { return m_mode; }
    // The option that appends instead ("--log-append"), for the messages.
    void setAppendOption(const QString &option);
    // The run's other files, which this one must not be once opened.
    void setOthers(const QVector<WritableFile::SOtherFile> &others);

    // Whether open() can succeed, found without opening (and so without
    // emptying) the file: false with a one-line reason.
    bool canOpen(QString *error) const;
    // Opens the file, emptied or to be appended to, and writes the lines
    // held so far (once; later calls change nothing). False with a one-line
    // reason.
    bool open(QString *error);

    // One line, without its end.
    void writeLine(const QByteArray &line);
    // Hands what is buffered to the system. False with a one-line reason once
    // a write has failed.
    bool flush(QString *error);

private:
    QString failure(const QString &reason) const;

    const QString m_what;
    const QString m_path;
    const Mode m_mode;
    QString m_appendOption;
    QVector<WritableFile::SOtherFile> m_others;
    QFile m_file;
    QByteArray m_buffer; // whole lines not handed to the system yet
    qint64 m_size = -1; // the file's size in whole lines; -1 for a device or a pipe
    QString m_failure; // the first write that failed
};

#endif // CLINEFILE_H
