#include "crecorder.h"

#include "eventformat.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

bool CRecorder::start(const QString &eventsPath, const QString &framesPath, bool json, QString *error)
{
    stop();
    m_json = json;
    m_framesWritten = 0;
    for (QFile *file : {&m_events, &m_frames}) {
        file->setFileName(file == &m_events ? eventsPath : framesPath);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            *error = QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString());
            stop();
            return false;
        }
    }
    m_frames.write(csvHeader().toUtf8() + '\n');
    return true;
}

void CRecorder::stop()
{
    m_events.close();
    m_frames.close();
}

void CRecorder::write(const SHostEvent &event)
{
    if (!isRecording() || event.kind == SHostEvent::Kind::BytesIn || event.kind == SHostEvent::Kind::BytesOut)
        return;
    m_events.write((m_json ? EventFormat::json(event) : EventFormat::text(event)).toUtf8() + '\n');
    if (event.kind == SHostEvent::Kind::FrameIn) {
        m_frames.write(csvRow(event).toUtf8() + '\n');
        ++m_framesWritten;
    }
}

void CRecorder::flush()
{
    if (!isRecording())
        return;
    m_events.flush();
    m_frames.flush();
}

QString CRecorder::framesPathFor(const QString &eventsPath)
{
    const QFileInfo info(eventsPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-frames.csv"));
}

QString CRecorder::csvHeader()
{
    return QStringLiteral("time,data0,w1,w2,w3,w4,w5,w6,w7,w8");
}

QString CRecorder::csvRow(const SHostEvent &frame)
{
    // Local time with its offset from UTC, as in the JSON lines.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(frame.timeMs);
    QStringList fields {local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs),
                        QString::number(frame.frame.m_data0)};
    for (quint16 word : frame.frame.m_words)
        fields.append(QString::number(word));
    return fields.join(QLatin1Char(','));
}
