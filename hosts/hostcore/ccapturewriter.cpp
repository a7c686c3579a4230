// SPDX-License-Identifier: MIT
#include "ccapturewriter.h"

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
    QString unused;
    finish(&unused);
}

bool CCaptureWriter::open(const QString &path, const CaptureFormat::SHeader &header, QString *error)
{
    QString unused;
    finish(&unused);
    m_path = path;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write the capture %1: %2").arg(path, m_file.errorString());
        return false;
    }
    // Goes out with the first chunks: a disk that is full says so then.
    const QByteArray line = CaptureFormat::headerLine(header) + '\n';
    if (m_file.write(line) != line.size()) {
        *error = QStringLiteral("cannot write the capture %1: %2").arg(path, m_file.errorString());
        m_file.close();
        return false;
    }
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
            if (m_queue.isEmpty())
                return; // ending, and everything is written
            batch.swap(m_queue);
        }
        qint64 batchBytes = 0;
        bool written = true;
        for (const SQueued &chunk : qAsConst(batch)) {
            if (chunk.direction == CaptureFormat::Direction::Line)
                CaptureFormat::appendLineRecordLine(lines, chunk.timeUs, chunk.line);
            else
                CaptureFormat::appendChunkLine(lines, chunk.timeUs, chunk.direction, chunk.bytes);
            batchBytes += chunk.bytes.size();
            if (lines.size() >= WriteBlock) {
                written = written && m_file.write(lines) == lines.size();
                lines.truncate(0);
            }
        }
        written = written && m_file.write(lines) == lines.size() && m_file.flush();
        lines.truncate(0);
        batch.resize(0);

        QMutexLocker locker(&m_mutex);
        m_queuedBytes -= batchBytes;
        if (!written && m_failure.isEmpty()) {
            m_failure = failureText();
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

QString CCaptureWriter::failureText() const
{
    return QStringLiteral("cannot write the capture %1: %2").arg(m_path, m_file.errorString());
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
    m_file.close();
    if (failure.isEmpty() && m_file.error() != QFileDevice::NoError)
        failure = failureText();
    if (failure.isEmpty())
        return true;
    *error = failure;
    return false;
}
