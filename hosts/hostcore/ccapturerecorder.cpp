// SPDX-License-Identifier: MIT
#include "ccapturerecorder.h"

#include "ckestrixhost.h"
#include "eventformat.h"
#include "writablefile.h"

#include <QCoreApplication>
#include <QDateTime>

// Turns the host's events into capture chunks. Received bytes go to the writer at once, while
// bytes queued for sending wait in m_unwritten until the host reports a count written, which
// carries no bytes itself. That count is then matched against the queue, oldest first, so start()
// must first note how many bytes were already on their way. Nothing is queued or recorded unless
// the writer is open.
CCaptureRecorder::CCaptureRecorder(CKestrixHost &host, qint64 queueBytes, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_writer(queueBytes)
{
    connect(&m_host, &CKestrixHost::hostEvents, this, [this](const CHostEventBatch &batch) {
        for (const SHostEvent &event : batch)
            onEvent(event);
    });
    connect(&m_host, &CKestrixHost::bytesWritten, this, &CCaptureRecorder::onWritten);
    connect(&m_writer, &CCaptureWriter::failed, this, &CCaptureRecorder::failed);
}

bool CCaptureRecorder::canOpen(const QString &path, QString *error)
{
    const QString why = WritableFile::whyNot(path);
    if (why.isEmpty())
        return true;
    *error = QStringLiteral("cannot write the capture %1: %2").arg(EventFormat::printable(path), why);
    return false;
}

bool CCaptureRecorder::start(const QString &path, const QString &port, qint32 baudRate, QString *error)
{
    auto file = std::make_unique<QFile>();
    QString why;
    // Opened before any state changes, so a failure here leaves the recorder as it was.
    if (!WritableFile::open(*file, path, WritableFile::Mode::Replace, QString(), m_others, &why)) {
        *error = QStringLiteral("cannot write the capture %1: %2").arg(EventFormat::printable(path), why);
        return false;
    }
    CaptureFormat::SHeader header;
    header.program = QCoreApplication::applicationName() + QLatin1Char(' ') + QStringLiteral(KESTRIX_VERSION);
    header.port = port;
    header.baudRate = baudRate;
    // The line the tool runs, when the host has not said: a host that
    // changes it while recording says so (setLineSettings).
    if (IKestrixLine *line = m_host.line())
        m_lineSettings = line->lineSettings();
    header.line = m_lineSettings;
    header.started = EventFormat::isoTime(QDateTime::currentMSecsSinceEpoch());
    m_unwritten.clear();
    m_unwrittenStart = 0;
    // The baseline for onWritten(): without it, the first written counts would be matched to bytes
    // queued later.
    m_unseen = m_host.counts().bytesOnTheirWay();
    return m_writer.open(std::move(file), path, header, error);
}

bool CCaptureRecorder::stop(QString *error)
{
    return m_writer.finish(error);
}

void CCaptureRecorder::setLineSettings(const SLineSettings &settings)
{
    // Compared before the assignment. The new settings are kept even when not recording, for the
    // header of a later start().
    const bool changed = settings != m_lineSettings;
    m_lineSettings = settings;
    if (!isRecording() || !changed)
        return;
    CaptureFormat::SLineRecord record;
    record.hasSettings = true;
    record.settings = settings;
    m_writer.addLineRecord(record);
}

void CCaptureRecorder::addLinesChanged(const SHostEvent &event)
{
    if (!isRecording() || event.kind != SHostEvent::Kind::LinesChanged)
        return;
    CaptureFormat::SLineRecord record;
    record.lines = event.lines();
    m_writer.addLineRecord(record);
}

void CCaptureRecorder::onEvent(const SHostEvent &event)
{
    if (!isRecording())
        return;
    if (event.kind == SHostEvent::Kind::BytesIn)
        m_writer.add(CaptureFormat::Direction::Received, event.bytes);
    else if (event.kind == SHostEvent::Kind::BytesOut)
        m_unwritten += event.bytes;
}

void CCaptureRecorder::onWritten(int count)
{
    if (!isRecording())
        return;
    // What the tool dropped with its send buffer at a close is before
    // everything still on its way: the host counts it, and it goes first.
    const qint64 expected = m_host.counts().bytesOnTheirWay() + count;
    // What this class still holds as waiting, less what the host had on its way before this write.
    // With 10 unseen, 50 waiting, 20 still on their way and a count of 10, expected is 30 and
    // dropped is 30: 10 unseen and 20 seen bytes are discarded, and the next 10 are recorded.
    const qint64 dropped = m_unseen + (m_unwritten.size() - m_unwrittenStart) - expected;
    if (dropped > 0)
        take(dropped);
    const QByteArray written = take(count);
    // Empty when the whole write was queued before the capture began.
    if (!written.isEmpty())
        m_writer.add(CaptureFormat::Direction::Sent, written);
}

QByteArray CCaptureRecorder::take(qint64 count)
{
    // Bytes queued before the capture began were not seen: they go first.
    const qint64 unseen = qMin(count, m_unseen);
    m_unseen -= unseen;
    // May be fewer than count: with 30 unseen, a count of 50 returns 20 bytes.
    const int taken = static_cast<int>(qMin<qint64>(count - unseen, m_unwritten.size() - m_unwrittenStart));
    const QByteArray bytes = m_unwritten.mid(m_unwrittenStart, taken);
    m_unwrittenStart += taken;
    // Compacted once what is taken outweighs what waits.
    if (m_unwrittenStart > m_unwritten.size() / 2) {
        // Waiting for more than half keeps a long queue from being shifted at every write.
        m_unwritten.remove(0, m_unwrittenStart);
        m_unwrittenStart = 0;
    }
    return bytes;
}
