// SPDX-License-Identifier: MIT
#include "chostline.h"

#include "chostsession.h"
#include "ckestrixhost.h"

// Gives a host its port's line settings, control lines and break through the interface
// m_host.line() returns, and turns input line changes into linesChanged events. Until attach()
// finds that interface, the operations fail with unavailable(), except for asking for the default
// settings. Each opening the session reports refreshes m_lastLines, the baseline
// onControlLinesChanged() compares later reports with.
CHostLine::CHostLine(CKestrixHost &host, CHostSession &session, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
    connect(&session, &CHostSession::portEvent, this, &CHostLine::onPortEvent);
}

void CHostLine::attach()
{
    m_line = m_host.line();
    if (!m_line)
        return;
    // The library is only loaded, not linked: by signature, from the port's
    // I/O thread.
    connect(m_line->lineSignals(), SIGNAL(controlLinesChanged(int)), this, SLOT(onControlLinesChanged(int)),
            Qt::QueuedConnection);
}

QString CHostLine::unavailable()
{
    return QStringLiteral("the library has no line settings: it runs every port at 8N1 without flow control");
}

bool CHostLine::setSettings(const SLineSettings &settings, QString *why)
{
    if (!m_line) {
        // What every port runs at without the extension is no refusal.
        if (settings == SLineSettings())
            return true;
        *why = unavailable();
        return false;
    }
    if (m_line->setLineSettings(settings))
        return true;
    *why = m_line->lineError();
    return false;
}

SLineSettings CHostLine::settings() const
{
    return m_line ? m_line->lineSettings() : SLineSettings();
}

bool CHostLine::setControlLine(IKestrixLine::ControlLine line, bool on, QString *why)
{
    if (!m_line) {
        *why = unavailable();
        return false;
    }
    if (m_line->setControlLine(line, on))
        return true;
    *why = m_line->lineError();
    return false;
}

bool CHostLine::controlLines(int *lines, QString *why)
{
    if (!m_line) {
        *why = unavailable();
        return false;
    }
    if (m_line->controlLines(lines))
        return true;
    *why = m_line->lineError();
    return false;
}

bool CHostLine::sendBreak(int milliseconds, QString *why)
{
    if (!m_line) {
        *why = unavailable();
        return false;
    }
    if (m_line->sendBreak(milliseconds))
        return true;
    *why = m_line->lineError();
    return false;
}

QString CHostLine::openRefusal() const
{
    return m_line ? m_line->lineError() : QString();
}

void CHostLine::setOutputsAtOpen(int mask, int on)
{
    m_outputsMask = mask & (IKestrixLine::Dtr | IKestrixLine::Rts);
    // Keeps m_outputsOn within the mask: with mask Dtr and on Dtr | Rts, only Dtr is stored, and
    // RTS is later left untouched.
    m_outputsOn = on & m_outputsMask;
}

bool CHostLine::applyOutputsAtOpen(QString *why)
{
    // DTR goes first, and a failure ends the loop: if DTR is refused RTS is not tried, if RTS is
    // refused DTR stays as just set.
    for (const IKestrixLine::ControlLine line : {IKestrixLine::Dtr, IKestrixLine::Rts}) {
        if ((m_outputsMask & line) && !setControlLine(line, (m_outputsOn & line) != 0, why))
            return false;
    }
    return true;
}

void CHostLine::onPortEvent(const SHostEvent &event)
{
    if (event.kind != SHostEvent::Kind::Opened && event.kind != SHostEvent::Kind::Reopened)
        return;
    // What the lines are as the port opens: the first change is told from it.
    int lines = 0;
    QString unused;
    // With no extension or a failed read the baseline is -1, so the next report counts each raised
    // input as changed.
    m_lastLines = m_line && m_line->controlLines(&lines) ? lines : -1;
}

void CHostLine::onControlLinesChanged(int lines)
{
    // XOR leaves the bits that differ: from CTS to CTS | DSR gives DSR alone. A queued report
    // already covered by the read at opening gives 0.
    const int changed = (m_lastLines < 0 ? lines : lines ^ m_lastLines) & IKestrixLine::InputLines;
    m_lastLines = lines;
    if (changed == 0)
        return; // told already, or only the host's own lines moved
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::LinesChanged);
    // The shift binds before the OR: the low bits hold the present state, the bits from
    // LinesChangedShift up what changed.
    event.count = lines | changed << SHostEvent::LinesChangedShift;
    emit linesChanged(event);
}
