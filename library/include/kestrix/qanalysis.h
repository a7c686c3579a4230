// SPDX-License-Identifier: MIT
#ifndef QANALYSIS_H
#define QANALYSIS_H

#include <kestrix/ikestrixanalysis.h>
#include <kestrix/kestrix_global.h>
#include <kestrix/membercallback.h>
#include <kestrix/spacketheader.h>

#include <QByteArray>
#include <QObject>

#include <memory>

class QAnalysisPrivate;

/// \file
/// QAnalysis, the packet format over a byte stream.

/// Speaks the CRC-8 packet format over a byte stream.
///
/// Outgoing: sendPacket builds one packet and emits it whole with
/// pullData2COM, on the calling thread; connect it to the port's sending side.
/// Incoming: recvDataByCOM queues the port's received bytes; a worker of the
/// analyser's own parses them and calls m_payloadCallBack once per good packet.
/// Each pass of the worker takes everything that waits under one lock and
/// parses it outside the lock, so a feeder is never held up by the parser.
///
/// Threads: construct and destroy on the owning thread. recvDataByCOM and the
/// buffer operations may be called from any thread; m_recvMutex guards the
/// input buffer. sendPacket and sendBytes share nothing with the parser and may
/// run on any thread. The payload callback runs on the worker thread, with no
/// lock held. The destructor returns only once the worker has ended, so no
/// callback runs after it.
///
/// A host that loads the library at run time makes one with AnalysisCreate
/// and reaches it through IKestrixAnalysis, which it implements; its members
/// but the payload callback are behind a private implementation, so that the
/// class keeps its size and layout from one version of the library to the
/// next.
class KESTRIX_EXPORT QAnalysis : public QObject, public IKestrixAnalysis
{
    Q_OBJECT
    Q_INTERFACES(IKestrixAnalysis)

public:
    /// Starts the parser's worker, with an empty input buffer.
    explicit QAnalysis(QObject *parent = nullptr);
    /// Stops the worker and waits for it to end.
    ~QAnalysis() override;

    /// Builds the packet for header and the header.m_length bytes at payload
    /// (not read for a length of 0) and emits its m_length + 8 bytes with one
    /// pullData2COM. A null payload with a length above 0 sends nothing.
    void sendPacket(SPacketHeader header, const quint8 *payload) override;

    /// Emits the count bytes at data as one pullData2COM; an empty array for
    /// a count of 0 or less.
    void sendBytes(int count, const char *data);

    /// Removes the first count bytes of the input buffer and stores the first
    /// of them at out. False, with nothing changed, when fewer are buffered;
    /// a count of 0 or less stores a zero byte and removes nothing.
    bool takeByte(char *out, int count);

    /// The bytes in the input buffer, not yet parsed.
    int receivedSize();
    /// A copy of the bytes not yet parsed.
    QByteArray receivedData();
    /// Empties the input buffer. True.
    bool clearBuffer();

    /// The bytes given to recvDataByCOM that the parser has not run through
    /// yet: those in the buffer and those of the pass under way. A packet not
    /// yet handed to the callback lies in them. Any thread, without the lock.
    qint64 unparsedSize() const override;

    /// A packet that takes no byte for ten passes is dropped, as a silence of
    /// the line. An owner that holds the line back itself (its device waits,
    /// so nothing is lost) says so here: while held, passes are not counted
    /// as silence, and a packet in hand waits for the rest of its bytes
    /// however long the hold lasts. Any thread.
    void setInputHeld(bool held) override;

    /// m_payloadCallBack, for a host that reaches the analyser through
    /// IKestrixAnalysis.
    MemberCallback<SPacketHeader, const quint8 *> &payloadCallBack() override;
    /// This object.
    QObject *analysisObject() override;

signals:
    /// The bytes of one packet or one sendBytes, for the port.
    void pullData2COM(QByteArray data);

public slots:
    /// Queues bytes the port received, for the parser.
    void recvDataByCOM(QByteArray data) override;

private:
    friend class QAnalysisPrivate;
    const std::unique_ptr<QAnalysisPrivate> d;

public:
    /// Called once per good packet on the worker thread, with its header and a
    /// pointer to its payload, valid only during the call. Bind it before the
    /// first bytes reach recvDataByCOM and leave it alone after.
    MemberCallback<SPacketHeader, const quint8 *> m_payloadCallBack;
};

#endif // QANALYSIS_H
