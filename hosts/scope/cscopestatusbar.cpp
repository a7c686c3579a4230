// SPDX-License-Identifier: MIT
#include "cscopestatusbar.h"

#include "celidedlabel.h"

namespace {

// Shows one row of fields along the window's bottom: the state, the counts, the rates, and three
// that appear when frames were lost, the display fell behind or the plot's history has something
// to tell. The window pushes the values in, and each show call rebuilds the text of its fields and
// decides whether an optional one is visible. Rates compare a call with the one before, so
// showCounts() keeps its counts and restarts a clock, and restartCounts() has to reset both when
// the counts begin again at zero.
QString bytesText(qint64 bytes)
{
    // A unit is used from 10 of it on: 10239 is shown in B, 10240 as 10 KiB. The division drops
    // the remainder, so 20000 bytes read 19 KiB.
    if (bytes < 10 * 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 10 * 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
}

CElidedLabel *field(const QString &name, QWidget *parent)
{
    auto *label = new CElidedLabel(parent);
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
    // Hidden until showCounts(), showLost() or showHistory() has something to tell.
    m_dropped->hide();
    m_lost->hide();
    m_history->hide();
    m_history->setExplanation(QStringLiteral("How far back the plot's history reaches, when the window is longer; "
                                             "while paused, the newer frames it did not keep so as to hold the view "
                                             "(the tables and a recording have them all)"));
    m_counts->setExplanation(QStringLiteral("Since the port was opened: the bytes read and written, the frames and "
                                            "packets found, and the frames whose checksum failed (dropped by the "
                                            "library)"));
    m_lost->setExplanation(QStringLiteral("What the simulated device counted as sent and the host never found; "
                                          "what may still be on its way, in bytes not yet read apart, is not "
                                          "counted until it is"));
    // The state takes the room the others leave, and what is left over.
    m_state->setPreferredWidth(m_state->fontMetrics().averageCharWidth() * 24);
    // Normal widgets, not permanent ones: a temporary showMessage() covers them while it lasts.
    addWidget(m_state, 1);
    addWidget(m_counts);
    addWidget(m_rates);
    addWidget(m_lost);
    addWidget(m_dropped);
    addWidget(m_history);
    setState(QStringLiteral("closed"));
    // showCounts() calls restart(), which needs a timer that was started.
    m_clock.start();
}

void CScopeStatusBar::setState(const QString &text, bool problem)
{
    m_state->setFullText(text);
    m_problem = problem;
    showProblemColours();
}

QString CScopeStatusBar::stateText() const
{
    return m_state->fullText();
}

void CScopeStatusBar::setDark(bool dark)
{
    m_dark = dark;
    showProblemColours();
}

void CScopeStatusBar::showProblemColours()
{
    const QString red = m_dark ? QStringLiteral("color: #ff7b72;") : QStringLiteral("color: #c62828;");
    // An empty style sheet gives the state its palette colour back. The dropped field is red
    // either way, as it is seen only when something was dropped.
    m_state->setStyleSheet(m_problem ? red : QString());
    m_dropped->setStyleSheet(red);
}

void CScopeStatusBar::restartCounts()
{
    // Against the higher counts of the port before, the first rate would be negative.
    m_last = CKestrixHost::Counts();
    m_clock.restart();
}

void CScopeStatusBar::showCounts(const CKestrixHost::Counts &counts, qint64 badFrames)
{
    const double seconds = m_clock.restart() / 1000.0;
    QString counted = QStringLiteral("in %1  out %2  frames %3")
                          .arg(bytesText(counts.bytesIn), bytesText(counts.bytesOut))
                          .arg(counts.framesIn);
    // Of the bytes the window saw: a read it dropped is not searched.
    if (badFrames > 0)
        counted += counts.bytesDropped > 0 ? QStringLiteral(" (%1 bad checksum in the bytes seen)").arg(badFrames)
                                           : QStringLiteral(" (%1 bad checksum)").arg(badFrames);
    counted += QStringLiteral("  packets %1").arg(counts.packetsIn);
    m_counts->setFullText(counted);
    // Calls within the same millisecond leave no span to divide by, and the old rates stay. 500
    // more frames after 250 ms are 2000 frames/s.
    if (seconds > 0) {
        const double frames = (counts.framesIn - m_last.framesIn) / seconds;
        const double packets = (counts.packetsIn - m_last.packetsIn) / seconds;
        m_rates->setFullText(
            QStringLiteral("%1 frames/s  %2 packets/s").arg(frames, 0, 'f', 0).arg(packets, 0, 'f', 0));
    }
    // The sum mixes frames, packets and bytes, and only tells whether anything was dropped.
    const qint64 dropped = counts.framesDropped + counts.packetsDropped + counts.bytesDropped;
    m_dropped->setVisible(dropped > 0);
    if (dropped > 0) {
        QString text = QStringLiteral("display fell behind: %1 frames, %2 packets thinned out")
                           .arg(counts.framesDropped)
                           .arg(counts.packetsDropped);
        if (counts.bytesDropped > 0)
            text += QStringLiteral(", %1 not shown in the terminal").arg(bytesText(counts.bytesDropped));
        m_dropped->setFullText(text);
    }
    m_last = counts;
}

QString CScopeStatusBar::countsText() const
{
    return m_counts->fullText();
}

void CScopeStatusBar::showLost(qint64 frames, qint64 packets)
{
    // A negative count hides the field, while lostText() keeps the old text.
    m_lost->setVisible(frames >= 0);
    if (frames < 0)
        return;
    m_lost->setFullText(QStringLiteral("lost %1 frames, %2 packets").arg(frames).arg(packets));
}

QString CScopeStatusBar::lostText() const
{
    return m_lost->fullText();
}

QString CScopeStatusBar::droppedText() const
{
    return m_dropped->fullText();
}

void CScopeStatusBar::showHistory(double reachSeconds, qint64 notKept)
{
    QStringList parts;
    // Two decimals below 10 s, none from there on: 7.256 reads 7.26 s, 42.4 reads 42 s. A reach of
    // 0 is shown, 0 frames not kept are not.
    if (reachSeconds >= 0)
        parts.append(QStringLiteral("plot: last %1 s").arg(reachSeconds, 0, 'f', reachSeconds < 10 ? 2 : 0));
    if (notKept > 0)
        parts.append(QStringLiteral("paused: %1 frames not kept").arg(notKept));
    m_history->setVisible(!parts.isEmpty());
    m_history->setFullText(parts.join(QStringLiteral("; ")));
}

QString CScopeStatusBar::historyText() const
{
    return m_history->fullText();
}
