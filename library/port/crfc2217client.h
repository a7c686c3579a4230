// SPDX-License-Identifier: MIT
#ifndef CRFC2217CLIENT_H
#define CRFC2217CLIENT_H

#include "port/ctelnetcodec.h"

#include <QByteArray>
#include <QString>

#include <array>

// The client's side of the COM-PORT option over a telnet connection: the
// requests that set a remote serial line (rate, framing, flow control, DTR,
// RTS, break, the notification masks, a purge)
// and the server's answers to them, which are the read-back of what its port
// runs at, its modem and line state notifications, and its own requests to
// hold our sending back (FLOWCONTROL-SUSPEND and -RESUME). We never send
// those requests ourselves: TCP's window holds a server back when our reader
// falls behind, and ser2net 4.3.11 takes a FLOWCONTROL-SUSPEND for an order
// to turn the line's flow control off. A plain state machine over CTelnetCodec, without
// sockets, threads or clocks: the caller sends output(), feeds decode() what
// the server sent and waits, with its own deadline, until answered() holds.
//
// Each request expects an answer of its kind; an answer of that kind while
// one is awaited is taken as the answer, whatever value it carries, and one
// of a kind nobody asked about only updates what the server said last. The
// control requests fall into kinds by their values (flow control, break,
// DTR, RTS, inbound flow control), so that an answer of one kind never
// passes for that of another. Answers a server gives without being asked
// (some echo FLOWCONTROL-SUSPEND with a flow control answer) are matched
// the same way.
//
// Not thread-safe: one thread drives it.
class CRfc2217Client
{
public:
    // The COM-PORT commands a client sends; the server answers with the
    // code plus ServerOffset.
    enum Command : quint8 {
        Signature = 0,
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        NotifyLineState = 6,
        NotifyModemState = 7,
        FlowControlSuspend = 8,
        FlowControlResume = 9,
        SetLineStateMask = 10,
        SetModemStateMask = 11,
        PurgeData = 12,
    };
    static constexpr quint8 ServerOffset = 100;

    // SET-CONTROL values.
    enum Control : quint8 {
        FlowRequest = 0,
        FlowNone = 1,
        FlowXonXoff = 2,
        FlowHardware = 3,
        BreakRequest = 4,
        BreakOn = 5,
        BreakOff = 6,
        DtrRequest = 7,
        DtrOn = 8,
        DtrOff = 9,
        RtsRequest = 10,
        RtsOn = 11,
        RtsOff = 12,
        InboundFlowRequest = 13,
    };
    // SET-PARITY and SET-STOPSIZE values.
    enum Parity : quint8 { ParityNone = 1, ParityOdd = 2, ParityEven = 3, ParityMark = 4, ParitySpace = 5 };
    enum StopSize : quint8 { StopOne = 1, StopTwo = 2, StopOneAndHalf = 3 };
    // PURGE-DATA values.
    enum Purge : quint8 { PurgeReceive = 1, PurgeTransmit = 2, PurgeBoth = 3 };
    // NOTIFY-MODEMSTATE bits.
    enum ModemState : quint8 { Cts = 0x10, Dsr = 0x20, Ri = 0x40, Dcd = 0x80 };

    // What an answer answers.
    enum class Kind {
        BaudRate,
        DataSize,
        Parity,
        StopSize,
        Flow,
        Break,
        Dtr,
        Rts,
        InboundFlow,
        Purge,
        LineStateMask,
        ModemStateMask,
        Count
    };

    CRfc2217Client();

    // A new connection: the telnet requests that open it are in the output.
    void begin();
    // Whether the server took up the COM-PORT option, or refused it.
    bool isComPortOn() const { return m_telnet.isLocalOn(CTelnetCodec::ComPort); }
    bool isComPortRefused() const { return m_telnet.localRefused(CTelnetCodec::ComPort); }

    // Requests, appended to the output; each marks its kind as awaited.
    void setBaudRate(quint32 baudRate);
    void setDataSize(quint8 dataBits);
    void setParity(Parity parity);
    void setStopSize(StopSize stopSize);
    void setControl(Control value);
    void purge(Purge what);
    void setLineStateMask(quint8 mask);
    void setModemStateMask(quint8 mask);
    // Whether an answer of this kind came since its request, and its value
    // (a rate, a data size, a SET-CONTROL value, ...).
    bool isAwaited(Kind kind) const { return m_awaited[index(kind)]; }
    bool answered(Kind kind) const { return m_answered[index(kind)]; }
    quint32 answer(Kind kind) const { return m_answers[index(kind)]; }
    // Whether any request of these kinds awaits its answer.
    bool awaitsAny() const;

    // The server's last NOTIFY-MODEMSTATE, and whether it sent one; how
    // many it sent since the last takeModemStateChanged().
    bool modemStateKnown() const { return m_modemStateKnown; }
    quint8 modemState() const { return m_modemState; }
    bool takeModemStateChanged();
    quint8 lineState() const { return m_lineState; }
    // The server asked us to hold our data back (FLOWCONTROL-SUSPEND) and
    // has not let go yet.
    bool isSuspendedByServer() const { return m_suspendedByServer; }
    QString signature() const { return m_signature; }

    // What the server sent: data appended to *data.
    void decode(const char *bytes, qint64 size, QByteArray *data) { m_telnet.decode(bytes, size, data); }
    qint64 encode(const char *bytes, qint64 size, QByteArray *wire) const { return m_telnet.encode(bytes, size, wire); }
    QByteArray takeOutput() { return m_telnet.takeOutput(); }
    bool hasOutput() const { return m_telnet.hasOutput(); }
    const CTelnetCodec &telnet() const { return m_telnet; }

    // The kind an answer to SET-CONTROL with this value is of.
    static Kind controlKind(quint8 value);

    // Longest signature kept, in bytes.
    static constexpr int MaxSignature = 64;

private:
    static int index(Kind kind) { return static_cast<int>(kind); }
    void request(Kind kind, Command command, const QByteArray &value);
    void onSubnegotiation(quint8 option, const char *payload, int size);
    void onAnswer(Kind kind, quint32 value);

    CTelnetCodec m_telnet;
    std::array<bool, static_cast<int>(Kind::Count)> m_awaited {};
    std::array<bool, static_cast<int>(Kind::Count)> m_answered {};
    std::array<quint32, static_cast<int>(Kind::Count)> m_answers {};
    bool m_modemStateKnown = false;
    bool m_modemStateChanged = false;
    quint8 m_modemState = 0;
    quint8 m_lineState = 0;
    bool m_suspendedByServer = false;
    QString m_signature;
};

#endif // CRFC2217CLIENT_H
