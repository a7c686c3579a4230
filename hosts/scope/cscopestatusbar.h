#ifndef CSCOPESTATUSBAR_H
#define CSCOPESTATUSBAR_H

#include "ckestrixhost.h"

#include <QElapsedTimer>
#include <QStatusBar>

class QLabel;

// The connection's state, bytes in and out, frames and packets a second,
// and what went missing: with the simulated device the frames it sent that
// never came, and whenever the window fell behind the frames thinned out
// of what it shows; and what the plot's history holds when it matters.
//
// Main thread only.
class CScopeStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit CScopeStatusBar(QWidget *parent = nullptr);

    void setState(const QString &text, bool problem = false);
    QString stateText() const;

    // Called a few times a second; rates are over the time since the last call.
    void showCounts(const CKestrixHost::Counts &counts);
    // Frames and packets the device sent that never arrived; hidden for
    // a device whose counts are not known (a negative count).
    void showLost(qint64 frames, qint64 packets);

    QString lostText() const;

    // How far back the plot's history reaches, when the view asks for more
    // (negative: it does not); and while the plot is paused the frames its
    // history did not keep to hold the view (negative: not paused).
    void showHistory(double reachSeconds, qint64 notKept);
    QString historyText() const;

private:
    QLabel *m_state;
    QLabel *m_counts;
    QLabel *m_rates;
    QLabel *m_lost;
    QLabel *m_dropped;
    QLabel *m_history;
    QElapsedTimer m_clock;
    CKestrixHost::Counts m_last;
};

#endif // CSCOPESTATUSBAR_H
