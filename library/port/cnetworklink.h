// SPDX-License-Identifier: MIT
#ifndef CNETWORKLINK_H
#define CNETWORKLINK_H

#include "port/crfc2217client.h"
#include "port/iportlink.h"

#include <kestrixwire/networkportname.h>

#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

// A port across the network behind a CPolledSerialPort: a TCP connection to
// a serial server, raw (tcp://, the bytes as they are) or telnet with the
// COM-PORT option (rfc2217://, the bytes escaped and the line set by
// commands whose answers are its read-back, see CRfc2217LineControl).
//
// - Connecting takes at most ConnectTimeoutMs (the name's lookup included);
//   an RFC 2217 server then has AnswerWaitMs to take up the COM-PORT option
//   and as long again to answer the line's settings. A raw server that
//   closes the connection within RawGraceMs (ser2net's "Port already in
//   use") did not open.
// - What give() took counts as written once the socket has handed it to the
//   kernel (unwritten()); with its escapes, a data byte counts once all of
//   its bytes on the wire have gone.
// - The socket reads at most ReadAheadLimit ahead; a reader that falls
//   behind then leaves the rest in the kernel, and TCP's window holds the
//   server back, as a full driver buffer holds a local line.
// - The connection is lost when the server closes it, resets it, or stops
//   answering TCP keep-alive (see NetworkSocket); lost() says which.
// - Closing sends what the port holds, ends our direction and reads the
//   server's to its end (up to LingerMs), so that a close never resets a
//   connection with bytes of ours still unread at the server.
// - The server's FLOWCONTROL-SUSPEND holds our data back until its RESUME;
//   its modem state notifications reach linesChanged() at most once every
//   LinesReportMs, as a local port's lines are looked at.
//
// I/O thread only (see IPortLink). Waits for answers run there: the socket's
// own signals keep coming meanwhile, and what arrives is decoded (at most
// WaitDecodeLimit of data ahead of the reader) while the answer is looked for.
class CNetworkLink : public IPortLink
{
public:
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int AnswerWaitMs = 1000;
    static constexpr int RawGraceMs = 50;
    static constexpr int LingerMs = 1000;
    static constexpr int LinesReportMs = 10;
    static constexpr qint64 WaitDecodeLimit = 1024 * 1024;

    CNetworkLink(const SNetworkPortName &name, SEvents events);
    ~CNetworkLink() override;

    bool open(const SPortSettings &settings, QIODevice::OpenMode mode, QString *why) override;
    void close() override;
    bool isOpen() const override { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QByteArray readAll() override;
    qint64 give(const QByteArray &bytes) override;
    qint64 unwritten() const override;
    bool waitForWritten(int ms) override;
    bool drain(qint64 stallMs) override;
    ILineControl &line() override { return *m_line; }
    qint32 baudRate() const override { return m_baudRate; }
    bool canSendBreak(QString *why) override;
    bool holdsWrites() const override { return m_client && m_client->isSuspendedByServer(); }

    // For the line's control (CRfc2217LineControl), on an RFC 2217 port:
    // the client's state, and a wait for its answers. waitFor() sends what
    // the client holds, then waits up to ms until done() holds; false when
    // it did not in time or the connection went (lostReason() then says
    // why).
    CRfc2217Client &client() { return *m_client; }
    bool waitFor(const std::function<bool()> &done, int ms);
    QString lostReason() const { return m_lostReason; }
    void setRunningRate(qint32 baudRate) { m_baudRate = baudRate; }
    QString endpoint() const { return m_name.endpoint(); }

private:
    struct SSegment
    {
        qint64 wireBytes; // on the wire, escapes and commands included
        qint64 dataBytes; // of the data they carry
    };

    bool connectToServer(QString *why);
    bool openRfc2217(const SPortSettings &settings, QString *why);
    bool openRaw(const SPortSettings &settings, QString *why);
    QString closedSaying(const QString &what) const;
    // Decodes what the socket holds, while less than limit data waits.
    void pump(qint64 limit);
    void afterDecode();
    void sendControl();
    void countWire() const;
    void connectionEnded();
    QString describe(QAbstractSocket::SocketError error) const;
    void reportLines();
    int currentLines() const;

    SNetworkPortName m_name;
    SEvents m_events;
    QTcpSocket m_socket;
    std::unique_ptr<CRfc2217Client> m_client; // RFC 2217 only
    std::unique_ptr<ILineControl> m_line;
    qint32 m_baudRate = 0;
    bool m_opened = false; // from a successful open() to close(), lost or not
    bool m_lostReported = false;
    QString m_lostReason;
    QByteArray m_decoded; // data decoded and not yet taken by readAll()
    bool m_wasSuspended = false;
    QTimer m_linesTimer;
    int m_reportedLines = -1;

    // What give() and the client's commands put into the socket, oldest
    // first, and how much of it has left; mutable, since what has left is
    // found out when asked.
    mutable std::deque<SSegment> m_segments;
    mutable qint64 m_wireGiven = 0; // since open
    mutable qint64 m_wireCounted = 0; // of it, what the segments no longer hold
    mutable qint64 m_dataGiven = 0;
    mutable qint64 m_dataLeft = 0; // data bytes that have left for the kernel
};

#endif // CNETWORKLINK_H
