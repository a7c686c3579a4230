// SPDX-License-Identifier: MIT
#include "ccapturewriter.h"

#include "wholewrite.h"

#include <QMutexLocker>

namespace {

// The lines of a batch go to the file in blocks of about this size.
constexpr int WriteBlock = 1024 * 1024;

} // namespace

CCaptureWriter::CCaptureWriter(qint64 queueBytes, QObject *parent)
    : QObject(parent)
    , m_queueBytes(queueBytes)
{
}

CCaptureWriter::~CCaptureWriter()
{
    // Destroying a std::thread that is still joinable terminates the program, so the writer is
    // joined here; a write failure found now has nobody left to hear it.
    QString unused;
    finish(&unused);
}

bool CCaptureWriter::open(const QString &path, const CaptureFormat::SHeader &header, QString *error)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot write the capture %1: %2").arg(path, file->errorString());
        return false;
    }
    return open(std::move(file), path, header, error);
}

bool CCaptureWriter::open(std::unique_ptr<QFile> file, const QString &path, const CaptureFormat::SHeader &header,
                          QString *error)
{
    // The file is open already, so nothing here can fail; error keeps the
    // form of the overload that opens by path.
    Q_UNUSED(error);
    QString unused;
    finish(&unused);
    m_file = std::move(file);
    m_path = path;
    m_fileBytes = 0;
    m_receivedInFile = 0;
    m_sentInFile = 0;
    m_lineEnds.clear();
    // Goes out with the first chunks, in their write: a disk that is full
    // says so then, as for any of them.
    m_headerLine = CaptureFormat::headerLine(header) + '\n';
    m_queue.clear();
    m_queuedBytes = 0;
    m_ending = false;
    m_failure.clear();
    m_failed = false;
    m_failureReported = false;
    m_receivedBytes = 0;
    m_sentBytes = 0;
    m_waits = 0;
    m_clock.start();
    m_thread = std::thread([this] { run(); });
    return true;
}

qint64 CCaptureWriter::elapsedUs() const
{
    return m_clock.isValid() ? m_clock.nsecsElapsed() / 1000 : 0;
}

void CCaptureWriter::add(CaptureFormat::Direction direction, const QByteArray &bytes)
{
    if (!isOpen() || bytes.isEmpty() || m_failed)
        return;
    const qint64 timeUs = elapsedUs();
    (direction == CaptureFormat::Direction::Received ? m_receivedBytes : m_sentBytes) += bytes.size();
    QMutexLocker locker(&m_mutex);
    // A chunk larger than the whole queue goes in once the queue is empty.
    if (m_queuedBytes > 0 && m_queuedBytes + bytes.size() > m_queueBytes) {
        ++m_waits;
        while (m_queuedBytes > 0 && m_queuedBytes + bytes.size() > m_queueBytes && m_failure.isEmpty())
            m_room.wait(&m_mutex);
    }
    if (!m_failure.isEmpty())
        return;
    m_queue.append({timeUs, direction, bytes, {}});
    m_queuedBytes += bytes.size();
    m_queued.wakeOne();
}

void CCaptureWriter::addLineRecord(const CaptureFormat::SLineRecord &record)
{
    if (!isOpen() || m_failed)
        return;
    // A few bytes, once in a while: no wait for room.
    const qint64 timeUs = elapsedUs();
    QMutexLocker locker(&m_mutex);
    if (!m_failure.isEmpty())
        return;
    m_queue.append({timeUs, CaptureFormat::Direction::Line, QByteArray(), record});
    m_queued.wakeOne();
}

void CCaptureWriter::run()
{
    QVector<SQueued> batch;
    QByteArray lines;
    for (;;) {
        {
            QMutexLocker locker(&m_mutex);
            while (m_queue.isEmpty() && !m_ending)
                m_queued.wait(&m_mutex);
            batch.swap(m_queue);
        }
        QString why;
        if (batch.isEmpty()) {
            // Ending, and everything is written; a capture of nothing still
            // has its header.
            if (!m_headerLine.isEmpty() && !writeBlock(takeHeaderLine(), &why)) {
                QMutexLocker locker(&m_mutex);
                m_failure = failureText(why);
                m_failed = true;
            }
            return;
        }
        qint64 batchBytes = 0;
        bool written = true;
        if (!m_headerLine.isEmpty())
            lines = takeHeaderLine();
        for (const SQueued &chunk : qAsConst(batch)) {
            batchBytes += chunk.bytes.size();
            if (!written)
                continue;
            if (chunk.direction == CaptureFormat::Direction::Line)
                CaptureFormat::appendLineRecordLine(lines, chunk.timeUs, chunk.line);
            else
                CaptureFormat::appendChunkLine(lines, chunk.timeUs, chunk.direction, chunk.bytes);
            m_lineEnds.append({static_cast<int>(lines.size()), chunk.direction, static_cast<int>(chunk.bytes.size())});
            if (lines.size() >= WriteBlock) {
                written = writeBlock(lines, &why);
                lines.truncate(0);
            }
        }
        if (written)
            written = writeBlock(lines, &why);
        lines.truncate(0);
        batch.resize(0);

        QMutexLocker locker(&m_mutex);
        m_queuedBytes -= batchBytes;
        if (!written && m_failure.isEmpty()) {
            m_failure = failureText(why);
            m_failed = true;
            // Nothing more is written: what waits is dropped, and the host
            // waits for room no more.
            m_queue.clear();
            m_queuedBytes = 0;
            m_room.wakeAll();
            // Said on the host's thread, unless the capture ends first and
            // returns it.
            QMetaObject::invokeMethod(this, &CCaptureWriter::checkFailure, Qt::QueuedConnection);
            return;
        }
        m_room.wakeAll();
    }
}

QByteArray CCaptureWriter::takeHeaderLine()
{
    QByteArray line;
    line.swap(m_headerLine);
    // Counted as no chunk's bytes.
    m_lineEnds.append({static_cast<int>(line.size()), CaptureFormat::Direction::Line, 0});
    return line;
}

bool CCaptureWriter::writeBlock(const QByteArray &lines, QString *why)
{
    qint64 written = 0;
    const bool whole = WholeWrite::write(*m_file, lines.constData(), lines.size(), &written, why);
    // What the file holds: the lines that went whole.
    int wholeEnd = 0;
    for (const SLineEnd &line : qAsConst(m_lineEnds)) {
        if (line.end > written)
            break;
        wholeEnd = line.end;
        if (line.direction == CaptureFormat::Direction::Received)
            m_receivedInFile += line.bytes;
        else if (line.direction == CaptureFormat::Direction::Sent)
            m_sentInFile += line.bytes;
    }
    m_lineEnds.resize(0);
    if (!whole)
        WholeWrite::cutBack(*m_file, m_fileBytes + wholeEnd);
    m_fileBytes += wholeEnd;
    return whole;
}

QString CCaptureWriter::failureText(const QString &reason) const
{
    return QStringLiteral("cannot write the capture %1: %2").arg(m_path, reason);
}

void CCaptureWriter::checkFailure()
{
    if (!isOpen() || !m_failed || m_failureReported)
        return;
    m_failureReported = true;
    QString reason;
    {
        QMutexLocker locker(&m_mutex);
        reason = m_failure;
    }
    // Emitted with the mutex released, as a receiver that calls add() or finish() locks it again.
    emit failed(reason);
}

bool CCaptureWriter::finish(QString *error)
{
    if (!isOpen())
        return true;
    {
        QMutexLocker locker(&m_mutex);
        m_ending = true;
        m_queued.wakeOne();
    }
    m_thread.join();
    QString failure;
    {
        QMutexLocker locker(&m_mutex);
        failure = m_failure;
    }
    m_file->close();
    if (failure.isEmpty() && m_file->error() != QFileDevice::NoError)
        failure = failureText(m_file->errorString());
    if (failure.isEmpty())
        return true;
    *error = failure;
    return false;
}
