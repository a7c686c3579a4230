#include "ceventoutput.h"

#include "eventformat.h"

CEventOutput::CEventOutput(const Settings &settings, std::FILE *out)
    : m_settings(settings)
    , m_out(out)
{
}

CEventOutput::~CEventOutput()
{
    clearStatus();
}

void CEventOutput::setLog(std::unique_ptr<CLineFile> log)
{
    m_log = std::move(log);
}

bool CEventOutput::openFiles(QString *error)
{
    return !m_log || m_log->open(error);
}

void CEventOutput::startFailed(const QString &reason)
{
    if (!m_log || m_log->mode() != CLineFile::Mode::Append)
        return;
    SHostEvent failed = SHostEvent::now(SHostEvent::Kind::Error);
    failed.text = reason;
    QString error;
    if (!m_log->open(&error))
        return;
    m_log->writeLine((m_settings.json ? EventFormat::json(failed) : EventFormat::text(failed)).toUtf8());
    m_log->flush(&error);
}

void CEventOutput::write(const SHostEvent &event)
{
    const EventFormat::Topic topic = EventFormat::topic(event.kind);
    if (m_settings.quiet ? topic != EventFormat::Topic::State : topic == EventFormat::Topic::Bytes && !m_settings.showBytes)
        return;
    writeLine(m_settings.json ? EventFormat::json(event) : EventFormat::text(event));
}

void CEventOutput::writeSummary(const SHostSummary &summary)
{
    if (m_settings.json) {
        writeLine(EventFormat::summaryJson(summary));
        return;
    }
    for (const QString &line : EventFormat::summaryText(summary))
        writeLine(line);
}

void CEventOutput::setStatus(const QString &status)
{
    if (!m_settings.statusLine)
        return;
    m_status = status;
    drawStatus();
    std::fflush(m_out);
}

void CEventOutput::writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    clearStatus();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    drawStatus();
    std::fflush(m_out);
    if (m_log) {
        QString error;
        m_log->writeLine(line.toUtf8());
        m_log->flush(&error);
    }
}

void CEventOutput::clearStatus()
{
    if (!m_statusDrawn)
        return;
    std::fputs("\r\033[K", m_out);
    m_statusDrawn = false;
}

void CEventOutput::drawStatus()
{
    if (!m_settings.statusLine || m_status.isEmpty())
        return;
    clearStatus();
    std::fputs(m_status.toUtf8().constData(), m_out);
    m_statusDrawn = true;
}
