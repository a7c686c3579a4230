// SPDX-License-Identifier: MIT
#ifndef CCAPTUREFILE_H
#define CCAPTUREFILE_H

#include "captureformat.h"

#include <QIODevice>
#include <QString>
#include <QVector>

#include <memory>

// A file to replay: a capture (see CaptureFormat) or raw bytes, as
// `cat /dev/ttyUSB0 > dump.bin` leaves them. A file whose first line holds
// the capture header (after a byte order mark or blank lines) is a capture;
// any other is raw bytes. A file is a regular file: a pipe or a device is
// refused before it is opened, since playing reads the file again.
//
// It is read whole when it is opened, so that a bad capture is refused with
// its reason before anything plays; what it keeps is an index, the time and
// place of every received chunk, and a chunk's bytes are read from the file
// again when they are played. Raw bytes are played in pieces of about a
// millisecond of the line, paced at a baud rate with 10 bits a byte (8N1:
// a start bit, eight data bits, a stop bit).
//
// Threads: open it on one thread; after that one thread at a time may read
// chunks (the player's).
class CCaptureFile
{
public:
    enum class Kind { Capture, Raw };

    static constexpr int RawPieceUs = 1000;
    // About 46 hours of a device read every 10 ms, 320 MB of index.
    static constexpr int MaxChunks = 16 * 1024 * 1024;

    CCaptureFile();
    ~CCaptureFile();
    CCaptureFile(const CCaptureFile &) = delete;
    CCaptureFile &operator=(const CCaptureFile &) = delete;

    // False with what is wrong in a few words ("line 7: \"rx\" is not hex:
    // ..."); callers say which file. rawBaudRate paces a raw file.
    bool open(const QString &path, qint32 rawBaudRate, QString *error);
    // The same from a device open for reading (a buffer, for the fuzzer).
    bool open(std::unique_ptr<QIODevice> device, qint32 rawBaudRate, QString *error);

    Kind kind() const { return m_kind; }
    // What the host should say of a capture that opened, as a warning: a
    // last line cut short, left out. Empty when there is nothing to say.
    QString warning() const { return m_warning; }
    // A capture's header; for raw bytes, only the baud rate that paces them.
    const CaptureFormat::SHeader &header() const { return m_header; }

    // The received chunks, which a replay plays, in order.
    int chunkCount() const;
    qint64 chunkTimeUs(int index) const;
    // The first chunk at or after timeUs; chunkCount() when there is none.
    int chunkAt(qint64 timeUs) const;
    // The time of the last received chunk.
    qint64 lengthUs() const;
    qint64 receivedBytes() const { return m_receivedBytes; }
    // What the recording host sent, for the record.
    qint64 sentBytes() const { return m_sentBytes; }
    // Records of the line's control lines and settings in a capture, which a
    // replay shows and does not play.
    qint64 lineRecords() const { return m_lineRecords; }

    // The bytes of a received chunk, read from the file; false with why
    // (the file changed since it was opened, say).
    bool readChunk(int index, QByteArray *bytes, QString *error);

private:
    bool index(QString *error);
    qint64 rawPieceBytes() const;

    std::unique_ptr<QIODevice> m_device;
    Kind m_kind = Kind::Raw;
    CaptureFormat::SHeader m_header;
    // A capture's received chunks: where each line starts, its size without
    // its end, and its time.
    QVector<qint64> m_offsets;
    QVector<int> m_lineSizes;
    QVector<qint64> m_timesUs;
    qint64 m_receivedBytes = 0;
    qint64 m_sentBytes = 0;
    QString m_warning;
    qint64 m_lineRecords = 0;
};

#endif // CCAPTUREFILE_H
