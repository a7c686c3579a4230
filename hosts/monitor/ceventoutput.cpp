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

bool CEventOutput::openLog(const QString &path, QString *error)
{
    m_log.setFileName(path);
    if (m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return true;
    *error = QStringLiteral("cannot write the log %1: %2").arg(path, m_log.errorString());
    return false;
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
    if (m_log.isOpen()) {
        m_log.write(bytes);
        m_log.flush();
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
