// SPDX-License-Identifier: MIT
#ifndef CCAPTUREWRITER_H
#define CCAPTUREWRITER_H

#include "captureformat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <thread>

// Writes a capture (see CaptureFormat) on a thread of its own, so that the
// host's thread only stamps each chunk and queues it: the hex and the disk
// are the writer's. The queue holds at most queueBytes of chunks; a host
// that outruns the disk waits for room, which holds the library back as the
// monitor's own output does, and loses nothing.
//
// The first write that fails ends the capture: nothing more is written, and
// failed() says why (the system's reason, "No space left on device"), once.
// The file then ends with its last whole line, cut back to it where a piece
// of the next went out, and what it holds is counted (receivedInFile(),
// sentInFile()).
//
// Main thread: create, open, add, finish and destroy it there.
class CCaptureWriter : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 DefaultQueueBytes = 64 * 1024 * 1024;

    explicit CCaptureWriter(qint64 queueBytes = DefaultQueueBytes, QObject *parent = nullptr);
    ~CCaptureWriter() override;

    // Replaces or makes the file and starts the clock of the chunks' times;
    // the header goes out with the first chunks (or at the end, when there
    // are none). False with a one-line reason. Whether a host may
    // replace the file is CCaptureRecorder::canOpen()'s to say.
    bool open(const QString &path, const CaptureFormat::SHeader &header, QString *error);
    // The same in the file at path, opened for writing, unbuffered, and
    // empty (as WritableFile::open() opens it).
    bool open(std::unique_ptr<QFile> file, const QString &path, const CaptureFormat::SHeader &header, QString *error);
    bool isOpen() const { return m_thread.joinable(); }
    QString path() const { return m_path; }

    // A chunk, stamped now. Waits while the queue is full.
    void add(CaptureFormat::Direction direction, const QByteArray &bytes);
    // A record of the line, stamped now, in order with the chunks.
    void addLineRecord(const CaptureFormat::SLineRecord &record);
    // Writes what is queued, closes the file and stops the thread. False
    // with the reason when a write failed (now or before).
    bool finish(QString *error);

    // Microseconds since open(), the clock of the chunks.
    qint64 elapsedUs() const;
    // Bytes of chunks taken so far, each way.
    qint64 receivedBytes() const { return m_receivedBytes; }
    qint64 sentBytes() const { return m_sentBytes; }
    // Bytes of chunks in the file, in whole lines, each way: those taken,
    // once finished, unless a write failed.
    qint64 receivedInFile() const { return m_receivedInFile; }
    qint64 sentInFile() const { return m_sentInFile; }
    // Times add() had to wait for room.
    qint64 waits() const { return m_waits; }

signals:
    // A write failed: the capture has ended. Once.
    void failed(const QString &reason);

private:
    struct SQueued
    {
        qint64 timeUs;
        CaptureFormat::Direction direction;
        QByteArray bytes;
        CaptureFormat::SLineRecord line; // Direction::Line
    };

    // Where a chunk's line ends in the block being written, for what a
    // write that fails part way leaves.
    struct SLineEnd
    {
        int end;
        CaptureFormat::Direction direction;
        int bytes;
    };

    void run();
    // Writer thread: writes the block of lines whose ends are m_lineEnds and
    // counts what the file holds of it; false with the reason.
    bool writeBlock(const QByteArray &lines, QString *why);
    // Writer thread: the header, not written yet, as the first line of a block.
    QByteArray takeHeaderLine();
    void checkFailure();
    QString failureText(const QString &reason) const;

    const qint64 m_queueBytes;
    QString m_path;
    QElapsedTimer m_clock;
    bool m_failureReported = false;
    qint64 m_receivedBytes = 0;
    qint64 m_sentBytes = 0;
    qint64 m_waits = 0;
    std::thread m_thread;

    mutable QMutex m_mutex;
    QWaitCondition m_queued; // the writer's: something to write, or the end
    QWaitCondition m_room; // the host's: room in the queue
    QVector<SQueued> m_queue; // guarded by m_mutex
    qint64 m_queuedBytes = 0; // guarded by m_mutex
    bool m_ending = false; // guarded by m_mutex
    QString m_failure; // guarded by m_mutex: the first failed write
    std::atomic<bool> m_failed {false}; // m_failure is set, read without the lock

    // The writer thread's while it runs:
    std::unique_ptr<QFile> m_file;
    QVector<SLineEnd> m_lineEnds;
    QByteArray m_headerLine; // until it goes out with the first block
    qint64 m_fileBytes = 0; // in whole lines
    std::atomic<qint64> m_receivedInFile {0};
    std::atomic<qint64> m_sentInFile {0};
};

#endif // CCAPTUREWRITER_H
