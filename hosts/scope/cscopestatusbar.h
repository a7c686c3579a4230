#ifndef CSCOPESTATUSBAR_H
#define CSCOPESTATUSBAR_H

#include "ckestrixhost.h"

#include <QElapsedTimer>
#include <QStatusBar>

class QLabel;

// The connection's state, bytes in and out, frames and packets a second,
// and what went missing: with the simulated device the frames it sent that
// never came, and whenever the window fell behind the frames thinned out
// of what it shows.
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

private:
    QLabel *m_state;
    QLabel *m_counts;
    QLabel *m_rates;
    QLabel *m_lost;
    QLabel *m_dropped;
    QElapsedTimer m_clock;
    CKestrixHost::Counts m_last;
};

#endif // CSCOPESTATUSBAR_H
