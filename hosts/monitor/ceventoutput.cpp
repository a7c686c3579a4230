#include "ceventoutput.h"

#include "eventformat.h"

CEventOutput::CEventOutput(const Settings &settings, std::FILE *out, CScreen::Columns columns, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_screen(out, settings.statusLine, std::move(columns))
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &CEventOutput::flush);
}

CEventOutput::~CEventOutput()
{
    finish();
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
    m_log->writeLine(lineOf(failed).toUtf8());
    m_log->flush(&error);
}

QString CEventOutput::lineOf(const SHostEvent &event) const
{
    return m_settings.json ? EventFormat::json(event) : EventFormat::text(event);
}

void CEventOutput::write(const SHostEvent &event)
{
    const EventFormat::Topic topic = EventFormat::topic(event.kind);
    if (m_settings.quiet ? topic != EventFormat::Topic::State : topic == EventFormat::Topic::Bytes && !m_settings.showBytes)
        return;
    writeLine(lineOf(event));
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
    m_screen.setStatus(status);
    flushSoon();
}

void CEventOutput::setTyped(const QString &typed)
{
    m_screen.setTyped(typed);
    flushSoon();
}

void CEventOutput::finish()
{
    m_screen.eraseBottomLine();
    flush();
}

void CEventOutput::writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    m_screen.writeLine(bytes);
    if (m_log)
        m_log->writeLine(bytes);
    flushSoon();
}

void CEventOutput::flushSoon()
{
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void CEventOutput::flush()
{
    m_flushTimer.stop();
    QString error;
    if (!m_screen.flush(&error) && !m_screenFailed) {
        m_screenFailed = true;
        emit writeFailed(error);
    }
    if (m_log && !m_log->flush(&error) && !m_logFailed) {
        m_logFailed = true;
        emit writeFailed(error);
    }
}
