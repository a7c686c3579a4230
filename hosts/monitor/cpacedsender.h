// SPDX-License-Identifier: MIT
#ifndef CPACEDSENDER_H
#define CPACEDSENDER_H

#include "sendpacing.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class CKestrixHost;

// Keys and text sent through the host at the pace --char-delay and
// --line-delay set: a piece at a time, the next no sooner than its pause
// after the last one was handed over and not before the tool has reported
// the last one written, so that two pieces never share one write. What
// waits is bounded.
//
// Main thread only.
class CPacedSender : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxWaitingBytes = 1 << 20;

    CPacedSender(CKestrixHost &host, const SSendPacing &pacing, QObject *parent = nullptr);

    // Queued after what waits; false (and nothing queued) when that would
    // hold more than MaxWaitingBytes.
    bool queue(const QByteArray &bytes);
    // Sends no more: what waits is dropped. Its bytes.
    qint64 stop();
    qint64 waiting() const { return m_waiting.size() - m_next; }

signals:
    // The host refused a piece: the port is not open any more. What waits is dropped.
    void refused(qint64 dropped);

private:
    void sendNext();

    CKestrixHost &m_host;
    const SSendPacing m_pacing;
    QByteArray m_waiting;
    int m_next = 0; // in m_waiting: the first byte not handed over
    qint64 m_writtenTarget = 0; // the host's bytesOut once the last piece is written
    int m_pauseMs = 0; // after the last piece
    QElapsedTimer m_sinceLast; // since the last piece was handed over
    QTimer m_timer;
};

#endif // CPACEDSENDER_H
