// SPDX-License-Identifier: MIT
#include "port/crfc2217client.h"

// Turns settings for a remote serial line into telnet subnegotiations and files the server's
// replies by kind. The setters go through request(), which marks a kind awaited and unanswered;
// bytes given to decode() come back from the codec into onSubnegotiation(), which passes values to
// onAnswer(). A caller polls answered() before it reads answer(), and begin() must run before the
// first request of a connection. The codec's callback holds this object's address, so the object
// must stay where it was built.
CRfc2217Client::CRfc2217Client()
    : m_telnet([this](quint8 option, const char *payload, int size) { onSubnegotiation(option, payload, size); })
{
}

void CRfc2217Client::begin()
{
    m_telnet.reset();
    // Flags and values of the last connection go before the new one opens, or an old answer could
    // pass for one from the new server.
    m_awaited.fill(false);
    m_answered.fill(false);
    m_answers.fill(0);
    m_modemStateKnown = false;
    m_modemStateChanged = false;
    m_modemState = 0;
    m_lineState = 0;
    m_suspendedByServer = false;
    m_signature.clear();
    m_telnet.begin();
}

void CRfc2217Client::request(Kind kind, Command command, const QByteArray &value)
{
    // Marking the kind unanswered keeps an earlier reply from satisfying this request. The old
    // value stays in m_answers until a reply overwrites it, so only the flag tells whether it is
    // current.
    m_awaited[index(kind)] = true;
    m_answered[index(kind)] = false;
    m_telnet.subnegotiate(CTelnetCodec::ComPort, QByteArray(1, static_cast<char>(command)) + value);
}

void CRfc2217Client::setBaudRate(quint32 baudRate)
{
    QByteArray value(4, Qt::Uninitialized);
    // Most significant byte first: 9600 is 0x2580 and goes out as 00 00 25 80.
    for (int i = 0; i < 4; ++i)
        value[i] = static_cast<char>(baudRate >> (24 - 8 * i));
    request(Kind::BaudRate, SetBaudRate, value);
}

void CRfc2217Client::setDataSize(quint8 dataBits)
{
    request(Kind::DataSize, SetDataSize, QByteArray(1, static_cast<char>(dataBits)));
}

void CRfc2217Client::setParity(Parity parity)
{
    request(Kind::Parity, SetParity, QByteArray(1, static_cast<char>(parity)));
}

void CRfc2217Client::setStopSize(StopSize stopSize)
{
    request(Kind::StopSize, SetStopSize, QByteArray(1, static_cast<char>(stopSize)));
}

void CRfc2217Client::setControl(Control value)
{
    request(controlKind(value), SetControl, QByteArray(1, static_cast<char>(value)));
}

void CRfc2217Client::purge(Purge what)
{
    request(Kind::Purge, PurgeData, QByteArray(1, static_cast<char>(what)));
}

void CRfc2217Client::setLineStateMask(quint8 mask)
{
    request(Kind::LineStateMask, SetLineStateMask, QByteArray(1, static_cast<char>(mask)));
}

void CRfc2217Client::setModemStateMask(quint8 mask)
{
    request(Kind::ModemStateMask, SetModemStateMask, QByteArray(1, static_cast<char>(mask)));
}

bool CRfc2217Client::awaitsAny() const
{
    // Only begin() clears m_awaited, so a kind stays awaited after its reply; the answered flag is
    // what ends the wait.
    for (int i = 0; i < static_cast<int>(Kind::Count); ++i) {
        if (m_awaited[i] && !m_answered[i])
            return true;
    }
    return false;
}

bool CRfc2217Client::takeModemStateChanged()
{
    const bool changed = m_modemStateChanged;
    m_modemStateChanged = false;
    return changed;
}

CRfc2217Client::Kind CRfc2217Client::controlKind(quint8 value)
{
    // The tests build on each other: 5 fails this one and is caught by the next bound as a break,
    // 8 by the one after as DTR. 17 to 19 must be picked out here, or they would fall through to
    // inbound flow control.
    if (value <= FlowHardware || (value >= 17 && value <= 19))
        return Kind::Flow; // 17 to 19: DCD, DTR and DSR flow control
    if (value <= BreakOff)
        return Kind::Break;
    if (value <= DtrOff)
        return Kind::Dtr;
    if (value <= RtsOff)
        return Kind::Rts;
    return Kind::InboundFlow; // 13 to 16, and the values no command has
}

void CRfc2217Client::onAnswer(Kind kind, quint32 value)
{
    // The value is stored even when nobody asked, but the flag needs an earlier request. A further
    // reply of the same kind replaces the value.
    m_answers[index(kind)] = value;
    if (m_awaited[index(kind)])
        m_answered[index(kind)] = true;
}

void CRfc2217Client::onSubnegotiation(quint8 option, const char *payload, int size)
{
    if (option != CTelnetCodec::ComPort || size < 1)
        return;
    const quint8 code = static_cast<quint8>(payload[0]);
    const char *value = payload + 1;
    const int valueSize = size - 1;
    // A reply without a value byte is dropped, so its request stays unanswered instead of reading
    // as 0.
    const auto byteValue = [&](Kind kind) {
        if (valueSize >= 1)
            onAnswer(kind, static_cast<quint8>(value[0]));
    };
    switch (code) {
    case ServerOffset + Signature:
        m_signature = QString::fromLatin1(value, qMin(valueSize, MaxSignature));
        break;
    case ServerOffset + SetBaudRate:
        // A rate cut short is ignored, and bytes past the fourth are not read. The cast to quint8
        // keeps bytes from 0x80 up from being sign-extended: 00 00 25 80 gives 9600 again.
        if (valueSize >= 4) {
            quint32 rate = 0;
            for (int i = 0; i < 4; ++i)
                rate = (rate << 8) | static_cast<quint8>(value[i]);
            onAnswer(Kind::BaudRate, rate);
        }
        break;
    case ServerOffset + SetDataSize:
        byteValue(Kind::DataSize);
        break;
    case ServerOffset + SetParity:
        byteValue(Kind::Parity);
        break;
    case ServerOffset + SetStopSize:
        byteValue(Kind::StopSize);
        break;
    case ServerOffset + SetControl:
        if (valueSize >= 1) {
            const quint8 control = static_cast<quint8>(value[0]);
            // An answer that only repeats a request for a state (some
            // servers give DTR-request back for a line they cannot read)
            // says nothing about it.
            if (control != FlowRequest && control != BreakRequest && control != DtrRequest && control != RtsRequest
                && control != InboundFlowRequest)
                onAnswer(controlKind(control), control);
        }
        break;
    case ServerOffset + NotifyLineState:
        if (valueSize >= 1)
            m_lineState = static_cast<quint8>(value[0]);
        break;
    case ServerOffset + NotifyModemState:
        if (valueSize >= 1) {
            const quint8 state = static_cast<quint8>(value[0]);
            // The low four bits say what changed since the last report;
            // the lines themselves are the high four.
            if (!m_modemStateKnown || ((state ^ m_modemState) & 0xf0) != 0)
                m_modemStateChanged = true;
            // After 0x30, a report of 0x3b leaves the lines as they were and sets no change, while
            // 0xb0 differs by 0x80 and does. The first report counts as a change even when it is
            // 0.
            m_modemState = state & 0xf0;
            m_modemStateKnown = true;
        }
        break;
    case ServerOffset + FlowControlSuspend:
        // Only recorded here: encode() does not look at it, so whoever sends data has to ask
        // isSuspendedByServer().
        m_suspendedByServer = true;
        break;
    case ServerOffset + FlowControlResume:
        m_suspendedByServer = false;
        break;
    case ServerOffset + SetLineStateMask:
        byteValue(Kind::LineStateMask);
        break;
    case ServerOffset + SetModemStateMask:
        byteValue(Kind::ModemStateMask);
        break;
    case ServerOffset + PurgeData:
        byteValue(Kind::Purge);
        break;
    default:
        // A request a server should not send a client, or a code no command
        // has: nothing to do.
        break;
    }
}
