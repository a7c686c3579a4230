#include "cscopestatusbar.h"

#include <QLabel>

namespace {

QString bytesText(qint64 bytes)
{
    if (bytes < 10 * 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 10 * 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
}

QLabel *field(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

} // namespace

CScopeStatusBar::CScopeStatusBar(QWidget *parent)
    : QStatusBar(parent)
    , m_state(field(QStringLiteral("state"), this))
    , m_counts(field(QStringLiteral("counts"), this))
    , m_rates(field(QStringLiteral("rates"), this))
    , m_lost(field(QStringLiteral("lost"), this))
    , m_dropped(field(QStringLiteral("dropped"), this))
    , m_history(field(QStringLiteral("history"), this))
{
    m_dropped->setStyleSheet(QStringLiteral("color: #c62828;"));
    m_dropped->hide();
    m_lost->hide();
    m_history->hide();
    m_history->setToolTip(QStringLiteral("How far back the plot's history reaches, when the window is longer; while "
                                         "paused, the newer frames it did not keep so as to hold the view (the "
                                         "tables and a recording have them all)"));
    // A long state (a port that will not open, and why) is cut rather
    // than widen the window.
    m_state->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(m_state, 1);
    addPermanentWidget(m_counts);
    addPermanentWidget(m_rates);
    addPermanentWidget(m_lost);
    addPermanentWidget(m_dropped);
    addPermanentWidget(m_history);
    setState(QStringLiteral("closed"));
    m_clock.start();
}

void CScopeStatusBar::setState(const QString &text, bool problem)
{
    m_state->setText(text);
    m_state->setStyleSheet(problem ? QStringLiteral("color: #c62828;") : QString());
}

QString CScopeStatusBar::stateText() const
{
    return m_state->text();
}

void CScopeStatusBar::showCounts(const CKestrixHost::Counts &counts)
{
    const double seconds = m_clock.restart() / 1000.0;
    m_counts->setText(QStringLiteral("in %1  out %2").arg(bytesText(counts.bytesIn), bytesText(counts.bytesOut)));
    if (seconds > 0) {
        const double frames = (counts.framesIn - m_last.framesIn) / seconds;
        const double packets = (counts.packetsIn - m_last.packetsIn) / seconds;
        m_rates->setText(QStringLiteral("%1 frames/s  %2 packets/s").arg(frames, 0, 'f', 0).arg(packets, 0, 'f', 0));
    }
    const qint64 dropped = counts.framesDropped + counts.packetsDropped + counts.bytesDropped;
    m_dropped->setVisible(dropped > 0);
    if (dropped > 0) {
        QString text = QStringLiteral("display fell behind: %1 frames, %2 packets thinned out")
                           .arg(counts.framesDropped)
                           .arg(counts.packetsDropped);
        if (counts.bytesDropped > 0)
            text += QStringLiteral(", %1 not shown in the terminal").arg(bytesText(counts.bytesDropped));
        m_dropped->setText(text);
    }
    m_last = counts;
}

void CScopeStatusBar::showLost(qint64 frames, qint64 packets)
{
    m_lost->setVisible(frames >= 0);
    if (frames < 0)
        return;
    m_lost->setText(QStringLiteral("lost %1 frames, %2 packets").arg(frames).arg(packets));
    m_lost->setToolTip(QStringLiteral("What the simulated device counted as sent and the host never found; "
                                      "what may still be on its way, in bytes not yet read apart, is not "
                                      "counted until it is"));
}

QString CScopeStatusBar::lostText() const
{
    return m_lost->text();
}

void CScopeStatusBar::showHistory(double reachSeconds, qint64 notKept)
{
    QStringList parts;
    if (reachSeconds >= 0)
        parts.append(QStringLiteral("plot: last %1 s").arg(reachSeconds, 0, 'f', reachSeconds < 10 ? 2 : 0));
    if (notKept > 0)
        parts.append(QStringLiteral("paused: %1 frames not kept").arg(notKept));
    m_history->setVisible(!parts.isEmpty());
    m_history->setText(parts.join(QStringLiteral("; ")));
}

QString CScopeStatusBar::historyText() const
{
    return m_history->text();
}
