// SPDX-License-Identifier: MIT
#ifndef CSCOPESTATUSBAR_H
#define CSCOPESTATUSBAR_H

#include "ckestrixhost.h"

#include <QElapsedTimer>
#include <QStatusBar>

class CElidedLabel;

// The connection's state; since the port was opened the bytes in and out,
// the frames and packets found (with the frames whose checksum failed) and
// how many a second; and what went missing: with the simulated device the
// frames it sent that never came, and whenever the window fell behind the
// frames thinned out of what it shows; and what the plot's history holds
// when it matters.
//
// Every field is cut to the room it has, never widening the window; the
// whole text is then in its tool tip.
//
// Main thread only.
class CScopeStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit CScopeStatusBar(QWidget *parent = nullptr);

    void setState(const QString &text, bool problem = false);
    QString stateText() const;
    // Problems in a colour that reads on the window's ground.
    void setDark(bool dark);

    // The counts start again: a port was opened.
    void restartCounts();
    // Called a few times a second with the counts since the open; rates are
    // over the time since the last call.
    void showCounts(const CKestrixHost::Counts &counts, qint64 badFrames);
    QString countsText() const;
    // Frames and packets the device sent that never arrived; hidden for
    // a device whose counts are not known (a negative count).
    void showLost(qint64 frames, qint64 packets);

    QString lostText() const;
    QString droppedText() const;

    // How far back the plot's history reaches, when the view asks for more
    // (negative: it does not); and while the plot is paused the frames its
    // history did not keep to hold the view (negative: not paused).
    void showHistory(double reachSeconds, qint64 notKept);
    QString historyText() const;

private:
    void showProblemColours();

    CElidedLabel *m_state;
    CElidedLabel *m_counts;
    CElidedLabel *m_rates;
    CElidedLabel *m_lost;
    CElidedLabel *m_dropped;
    CElidedLabel *m_history;
    bool m_problem = false;
    bool m_dark = false;
    QElapsedTimer m_clock;
    CKestrixHost::Counts m_last;
};

#endif // CSCOPESTATUSBAR_H
