// SPDX-License-Identifier: MIT
#ifndef CTELNETCODEC_H
#define CTELNETCODEC_H

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <functional>

// The telnet layer of a connection to a network serial server, as a client
// that wants its bytes carried unchanged: the data with its IAC bytes
// escaped, option negotiation and subnegotiations. A plain state machine
// without sockets, threads or clocks: the caller feeds it what the peer
// sent and sends what it gives back, so that a test or a fuzzer drives it
// alone.
//
// We offer and ask for BINARY in both directions and SUPPRESS-GO-AHEAD, and
// offer the COM-PORT option (begin() gives those requests); every other
// option either side offers or asks for is refused. Negotiation follows the
// rule that keeps two ends from answering each other forever: a request for
// the state an option is in already is not answered. While the peer does not
// send BINARY, a CR it sends is followed by a NUL that is dropped; while we
// do not, each CR we send is followed by one.
//
// What a peer may send is bounded: a subnegotiation keeps at most
// MaxSubnegotiation bytes (a longer one is dropped whole), and at most
// MaxReplies negotiation answers are given on one connection, so that a peer
// that keeps negotiating without reading cannot make us queue without end.
//
// Not thread-safe: one thread feeds it.
class CTelnetCodec
{
public:
    enum : quint8 {
        Se = 240,
        Nop = 241,
        Sb = 250,
        Will = 251,
        Wont = 252,
        Do = 253,
        Dont = 254,
        Iac = 255,
    };
    enum Option : quint8 {
        Binary = 0,
        Echo = 1,
        SuppressGoAhead = 3,
        ComPort = 44,
    };

    static constexpr int MaxSubnegotiation = 256;
    static constexpr int MaxReplies = 1024;

    // A subnegotiation of an option we agreed on: its option and payload,
    // valid during the call.
    using SubnegotiationHandler = std::function<void(quint8 option, const char *payload, int size)>;

    explicit CTelnetCodec(SubnegotiationHandler handler = {});

    // A new connection: every option off, nothing pending.
    void reset();
    // The requests that open a connection: WILL and DO BINARY, WILL and DO
    // SUPPRESS-GO-AHEAD, WILL COM-PORT. Appended to the output.
    void begin();

    // What the peer sent: its data is appended to *data, subnegotiations go
    // to the handler, negotiation answers to the output.
    void decode(const char *bytes, qint64 size, QByteArray *data);
    // Data for the peer, escaped, appended to *wire; the number of bytes
    // appended.
    qint64 encode(const char *bytes, qint64 size, QByteArray *wire) const;
    // A subnegotiation of ours, its payload escaped, appended to the output.
    void subnegotiate(quint8 option, const QByteArray &payload);

    // Bytes to send to the peer (answers, requests), emptied by taking them.
    QByteArray takeOutput();
    bool hasOutput() const { return !m_output.isEmpty(); }

    // Whether an option is on at our end (we send it) or at the peer's, and
    // whether the peer refused one we asked for.
    bool isLocalOn(quint8 option) const { return m_local[option] == State::Yes; }
    bool isRemoteOn(quint8 option) const { return m_remote[option] == State::Yes; }
    bool localRefused(quint8 option) const { return m_localRefused[option]; }
    int repliesGiven() const { return m_replies; }

private:
    enum class State : quint8 { No, WantYes, Yes };
    enum class Decoding : quint8 { Data, Iac, Negotiation, SbOption, SbData, SbIac };

    void negotiate(quint8 verb, quint8 option);
    void reply(quint8 verb, quint8 option);
    void command(quint8 byte);
    void endSubnegotiation();
    static bool localSupported(quint8 option);
    static bool remoteSupported(quint8 option);

    SubnegotiationHandler m_handler;
    std::array<State, 256> m_local {};
    std::array<State, 256> m_remote {};
    std::array<bool, 256> m_localRefused {};
    Decoding m_decoding = Decoding::Data;
    quint8 m_verb = 0;
    quint8 m_sbOption = 0;
    bool m_sbOverflow = false;
    bool m_afterCr = false; // the last data byte was a CR, in a peer's stream that is not BINARY
    int m_replies = 0;
    QByteArray m_sb; // the payload of the subnegotiation being read, at most MaxSubnegotiation bytes
    QByteArray m_output;
};

#endif // CTELNETCODEC_H
