// SPDX-License-Identifier: MIT
#ifndef CFILESEND_H
#define CFILESEND_H

#include "sendpacing.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

class CKestrixHost;

// Sends files through the host a piece at a time, at the pace of the line: no
// faster than the baud rate carries them (ten bits a byte, 8N1), and the next
// piece only once the tool has reported everything before it written. So a
// large file neither waits whole in the tool and the port nor holds up other
// sends, and its progress says how far it is. A file is read as it goes out.
//
// Main thread only.
class CFileSend : public QObject
{
    Q_OBJECT

public:
    CFileSend(CKestrixHost &host, qint32 baudRate, QObject *parent = nullptr);

    // Slower still, for a device that wants it (--char-delay, --line-delay):
    // a piece a character or a line, a pause after each.
    void setPacing(const SSendPacing &pacing) { m_pacing = pacing; }

    // Queues a file after those still going out; one queued already or
    // going out is not queued again.
    void send(const QString &path);
    // Sends no more: what is left of the files is not sent (the end of the
    // run, or the port gone). Their bytes left, in all.
    qint64 stop();

    bool isIdle() const { return !m_file.isOpen() && m_queued.isEmpty(); }
    // Bytes of the files not yet handed to the host.
    qint64 bytesLeft() const;
    // How far the file going out is, for the status line; empty when none.
    QString progress() const;

signals:
    void fileSent(const QString &path, qint64 bytes);
    void fileFailed(const QString &path, const QString &reason);
    // The host refused a piece: the port is not open any more.
    void refused();

private:
    void startNext();
    void sendPiece();
    void close();

    CKestrixHost &m_host;
    const qint32 m_baudRate;
    QQueue<QString> m_queued;
    QFile m_file; // the file going out, open while it does
    qint64 m_size = 0;
    qint64 m_handedOver = 0; // of it, to the host
    qint64 m_writtenTarget = 0; // the host's bytesOut once the last piece is written
    QElapsedTimer m_clock; // since the file began
    SSendPacing m_pacing;
    int m_pauseMs = 0; // after the last piece, when paced
    QElapsedTimer m_sinceLastPiece; // when paced
    QTimer m_timer;
};

#endif // CFILESEND_H
