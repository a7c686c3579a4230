// SPDX-License-Identifier: MIT
#include "crecorder.h"

#include "eventformat.h"
#include "framecsv.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

QString cannotWrite(const QFile &file)
{
    return QStringLiteral("cannot write %1: %2")
        .arg(EventFormat::printable(QDir::toNativeSeparators(file.fileName())), file.errorString());
}

} // namespace

QString CRecorder::extensionOf(Format format)
{
    return format == Format::JsonLines ? QStringLiteral(".jsonl") : QStringLiteral(".log");
}

CRecorder::Format CRecorder::formatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jsonl") || suffix == QLatin1String("json") ? Format::JsonLines : Format::Log;
}

QStringList CRecorder::filesFor(const QString &chosenPath, Format format)
{
    QString events = chosenPath;
    // JSON lines accept .json as well as .jsonl, so "run.json" keeps its name. A log needs .log
    // itself, in either case: "run.txt" becomes "run.txt.log", with frames in
    // "run.txt-frames.csv".
    const bool hasExtension = format == Format::JsonLines ? formatOf(events) == Format::JsonLines
                                                          : events.endsWith(extensionOf(format), Qt::CaseInsensitive);
    if (!hasExtension)
        events += extensionOf(format);
    return {events, framesPathFor(events)};
}

QStringList CRecorder::existing(const QStringList &files)
{
    QStringList there;
    for (const QString &file : files) {
        if (QFileInfo::exists(file))
            there.append(file);
    }
    return there;
}

bool CRecorder::start(const QString &eventsPath, const QString &framesPath, Format format, QString *error)
{
    stop();
    m_format = format;
    m_framesWritten = 0;
    m_bytesWritten = 0;
    m_failure.clear();
    // Opened to append, which empties nothing; emptied once both are open.
    m_events.setFileName(eventsPath);
    m_frames.setFileName(framesPath);
    for (QFile *file : {&m_events, &m_frames}) {
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            *error = cannotWrite(*file);
            // The reason is taken before stop(), because closing a QFile clears its error string.
            stop();
            return false;
        }
    }
    for (QFile *file : {&m_events, &m_frames}) {
        // A device (/dev/null) has no size to give up.
        if (file->size() > 0 && !file->resize(0)) {
            *error = cannotWrite(*file);
            stop();
            return false;
        }
    }
    m_clock.start();
    // A copy, so that setChannels() during a recording cannot make later rows disagree with the
    // header.
    m_recording = m_channels;
    append(m_frames, csvHeader(m_recording).toUtf8());
    return true;
}

void CRecorder::stop()
{
    m_events.close();
    m_frames.close();
    m_clock.invalidate();
}

// After the first failure nothing more is written to either file, so m_failure keeps the original
// reason. The count includes the newline and the CSV header.
void CRecorder::append(QFile &file, const QByteArray &line)
{
    if (!m_failure.isEmpty())
        return;
    const QByteArray bytes = line + '\n';
    if (file.write(bytes) != bytes.size())
        m_failure = cannotWrite(file);
    else
        m_bytesWritten += bytes.size();
}

void CRecorder::write(const SHostEvent &event)
{
    if (!isRecording() || event.kind == SHostEvent::Kind::BytesIn || event.kind == SHostEvent::Kind::BytesOut)
        return;
    const bool json = m_format == Format::JsonLines;
    append(m_events, (json ? EventFormat::json(event) : EventFormat::text(event)).toUtf8());
    if (event.kind == SHostEvent::Kind::FrameIn) {
        append(m_frames, csvRow(event, m_recording).toUtf8());
        ++m_framesWritten;
    }
}

bool CRecorder::flush(QString *error)
{
    if (!isRecording())
        return true;
    // QFile buffers its writes, so an error such as a full disk may first show here.
    for (QFile *file : {&m_events, &m_frames}) {
        if (m_failure.isEmpty() && !file->flush())
            m_failure = cannotWrite(*file);
    }
    if (m_failure.isEmpty())
        return true;
    *error = m_failure;
    stop();
    return false;
}

// Only the last extension is dropped: "a.b.log" gives "a.b-frames.csv". "run.log" and "run.jsonl"
// therefore share one frames file, which can exist when the events file does not.
QString CRecorder::framesPathFor(const QString &eventsPath)
{
    const QFileInfo info(eventsPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-frames.csv"));
}

QString CRecorder::csvHeader(const CChannels::Set &channels)
{
    return FrameCsv::header(channels, false);
}

QString CRecorder::csvRow(const SHostEvent &frame, const CChannels::Set &channels)
{
    return FrameCsv::row(frame.timeMs, frame.frame.m_data0, frame.frame.m_words, channels);
}
