// SPDX-License-Identifier: MIT
#include "port/crfc2217linecontrol.h"

#include "port/cnetworklink.h"
#include "port/portline.h"

#include <climits>
#include <optional>

namespace {

using Client = CRfc2217Client;
using Kind = CRfc2217Client::Kind;

// Carries out line requests on a remote port through the link's CRfc2217Client: send, wait for the
// reply, then judge rate, framing and outputs by the value the server gives back. apply() keeps
// the framing reported in m_running, which setOutput() consults before it touches RTS. setOutput()
// keeps the reported DTR and RTS in m_outputs, which readLines() joins with the server's last
// modem state. The toWire() overloads and their counterparts translate between SLineSettings and
// the protocol's numbers, and a failed call leaves its reason in *why.
Client::Parity toWire(SLineSettings::Parity parity)
{
    switch (parity) {
    case SLineSettings::Parity::None:
        break;
    case SLineSettings::Parity::Odd:
        return Client::ParityOdd;
    case SLineSettings::Parity::Even:
        return Client::ParityEven;
    case SLineSettings::Parity::Mark:
        return Client::ParityMark;
    case SLineSettings::Parity::Space:
        return Client::ParitySpace;
    }
    return Client::ParityNone;
}

// The number comes from the server and may be anything. An empty result lets apply() refuse it
// rather than store a parity that does not exist; 0 is such a value, since the wire values start
// at 1.
std::optional<SLineSettings::Parity> parityFromWire(quint32 value)
{
    switch (value) {
    case Client::ParityNone:
        return SLineSettings::Parity::None;
    case Client::ParityOdd:
        return SLineSettings::Parity::Odd;
    case Client::ParityEven:
        return SLineSettings::Parity::Even;
    case Client::ParityMark:
        return SLineSettings::Parity::Mark;
    case Client::ParitySpace:
        return SLineSettings::Parity::Space;
    default:
        return std::nullopt;
    }
}

// The wire numbers do not rise with the length: two stop bits are 2 and one and a half are 3. Map
// them by name, never by a cast.
Client::StopSize toWire(SLineSettings::StopBits stopBits)
{
    switch (stopBits) {
    case SLineSettings::StopBits::One:
        break;
    case SLineSettings::StopBits::OneAndHalf:
        return Client::StopOneAndHalf;
    case SLineSettings::StopBits::Two:
        return Client::StopTwo;
    }
    return Client::StopOne;
}

std::optional<SLineSettings::StopBits> stopBitsFromWire(quint32 value)
{
    switch (value) {
    case Client::StopOne:
        return SLineSettings::StopBits::One;
    case Client::StopTwo:
        return SLineSettings::StopBits::Two;
    case Client::StopOneAndHalf:
        return SLineSettings::StopBits::OneAndHalf;
    default:
        return std::nullopt;
    }
}

// Never yields FlowRequest, which asks for the state instead of setting it and whose echo the
// client does not count as an answer.
Client::Control toWire(SLineSettings::FlowControl flowControl)
{
    switch (flowControl) {
    case SLineSettings::FlowControl::None:
        break;
    case SLineSettings::FlowControl::RtsCts:
        return Client::FlowHardware;
    case SLineSettings::FlowControl::XonXoff:
        return Client::FlowXonXoff;
    }
    return Client::FlowNone;
}

std::optional<SLineSettings::FlowControl> flowFromWire(quint32 value)
{
    switch (value) {
    case Client::FlowNone:
        return SLineSettings::FlowControl::None;
    case Client::FlowHardware:
        return SLineSettings::FlowControl::RtsCts;
    case Client::FlowXonXoff:
        return SLineSettings::FlowControl::XonXoff;
    default:
        return std::nullopt; // DCD, DTR or DSR flow control: none we run
    }
}

QString answeredOutside(const QString &what, quint32 value)
{
    return QStringLiteral("the remote port answered %1 with %2, which means none of them").arg(what).arg(value);
}

} // namespace

CRfc2217LineControl::CRfc2217LineControl(CNetworkLink &link)
    : m_link(link)
{
}

QString CRfc2217LineControl::unanswered(const QString &what) const
{
    // A connection lost during the wait has its own reason, which says more than a missed deadline
    // would.
    if (!m_link.isOpen())
        return m_link.lostReason();
    return QStringLiteral("the remote port did not answer %1 within %2 s")
        .arg(what)
        .arg(CNetworkLink::AnswerWaitMs / 1000);
}

bool CRfc2217LineControl::apply(qint32 baudRate, const SLineSettings &settings, QString *why)
{
    CRfc2217Client &client = m_link.client();
    // Sent together and answered together: one round trip for the line.
    client.setBaudRate(static_cast<quint32>(qMax(0, baudRate)));
    client.setDataSize(static_cast<quint8>(settings.dataBits));
    client.setParity(toWire(settings.parity));
    client.setStopSize(toWire(settings.stopBits));
    client.setControl(toWire(settings.flowControl));
    // These must match the requests sent above: a kind left out would not be waited for, and one
    // never requested would hold the wait until its deadline.
    const Kind kinds[] = {Kind::BaudRate, Kind::DataSize, Kind::Parity, Kind::StopSize, Kind::Flow};
    // The result is not looked at, because each kind is checked below and the message can then
    // name the setting that got no answer.
    m_link.waitFor(
        [&client, &kinds] {
            for (const Kind kind : kinds) {
                if (!client.answered(kind))
                    return false;
            }
            return true;
        },
        CNetworkLink::AnswerWaitMs);

    // The rate first, as a local port's read-back says it first.
    if (!client.answered(Kind::BaudRate)) {
        *why = unanswered(QStringLiteral("%1 baud").arg(baudRate));
        return false;
    }
    // The answer is unsigned and may exceed qint32: 4000000000 becomes 2147483647 here instead of
    // turning negative in the cast.
    const qint32 runningRate = static_cast<qint32>(qMin<quint32>(client.answer(Kind::BaudRate), INT_MAX));
    if (!PortLine::runsAtAskedRate(baudRate, runningRate)) {
        *why = PortLine::rateRefusal(baudRate, runningRate, true);
        return false;
    }
    // Set before the framing is checked, so the link keeps the rate the server reported even when
    // apply() fails further down.
    m_link.setRunningRate(runningRate);

    // Fetches one answered setting and converts it. On a missing or meaningless answer it fills
    // *why and leaves *field alone.
    const auto take = [&](Kind kind, const QString &what, auto fromWire, auto *field) {
        if (!client.answered(kind)) {
            *why = unanswered(what);
            return false;
        }
        const auto value = fromWire(client.answer(kind));
        if (!value) {
            *why = answeredOutside(what, client.answer(kind));
            return false;
        }
        *field = *value;
        return true;
    };
    // Collected in a local first, so that a failure halfway leaves m_running as it was and not a
    // mix of old and new framing.
    SLineSettings running;
    // Only 5 to 8 data bits pass; an answer of 0 or 9 is refused as meaningless.
    const auto dataBitsFromWire = [](quint32 value) -> std::optional<qint32> {
        if (value >= 5 && value <= 8)
            return static_cast<qint32>(value);
        return std::nullopt;
    };
    // The first take() that fails ends the chain, so *why holds the reason of that setting and no
    // later one overwrites it.
    if (!take(Kind::DataSize, PortLine::describeDataBits(settings.dataBits), dataBitsFromWire, &running.dataBits)
        || !take(Kind::Parity, PortLine::describeParity(settings.parity), parityFromWire, &running.parity)
        || !take(Kind::StopSize, PortLine::describeStopBits(settings.stopBits), stopBitsFromWire, &running.stopBits)
        || !take(Kind::Flow, PortLine::describeFlowControl(settings.flowControl), flowFromWire, &running.flowControl))
        return false;
    // Stored before the comparison with what was asked: even if the framing is refused,
    // setOutput() must go by the flow control the remote port reported.
    m_running = running;
    *why = PortLine::lineRefusal(settings, running, true);
    return why->isEmpty();
}

bool CRfc2217LineControl::setOutput(IKestrixLine::ControlLine line, bool on, QString *why)
{
    const QString name = PortLine::lineName(line);
    if (line != IKestrixLine::Dtr && line != IKestrixLine::Rts) {
        *why = QStringLiteral("%1 is the device's to set, not the host's").arg(name);
        return false;
    }
    // Goes by the flow control the server reported, which may differ from the one requested.
    // Nothing has been sent yet at this point.
    if (line == IKestrixLine::Rts && m_running.flowControl == SLineSettings::FlowControl::RtsCts) {
        *why = QStringLiteral("RTS follows RTS/CTS flow control: the remote port sets it");
        return false;
    }
    CRfc2217Client &client = m_link.client();
    const Kind kind = line == IKestrixLine::Dtr ? Kind::Dtr : Kind::Rts;
    const CRfc2217Client::Control asked =
        line == IKestrixLine::Dtr ? (on ? Client::DtrOn : Client::DtrOff) : (on ? Client::RtsOn : Client::RtsOff);
    client.setControl(asked);
    if (!m_link.waitFor([&client, kind] { return client.answered(kind); }, CNetworkLink::AnswerWaitMs)) {
        *why = m_link.isOpen() ? QStringLiteral("the remote port did not answer setting %1 within %2 s (a server "
                                                "whose port has no modem lines does not)")
                                     .arg(name)
                                     .arg(CNetworkLink::AnswerWaitMs / 1000)
                               : m_link.lostReason();
        return false;
    }
    // The client drops bare request values such as DtrRequest, so an answer of this kind is either
    // on or off, and whatever is not on means low.
    const bool high = client.answer(kind) == (line == IKestrixLine::Dtr ? Client::DtrOn : Client::RtsOn);
    // Updated before the check against the wish, so readLines() shows the reported state even
    // after a refusal: asked to raise DTR and answered DtrOff, the DTR bit is cleared and the call
    // fails.
    m_outputs = high ? (m_outputs | line) : (m_outputs & ~line);
    if (high != on) {
        *why = QStringLiteral("the remote port did not %1 %2 (it stays %3)")
                   .arg(on ? QStringLiteral("raise") : QStringLiteral("lower"), name,
                        on ? QStringLiteral("low") : QStringLiteral("high"));
        return false;
    }
    return true;
}

bool CRfc2217LineControl::readLines(int *lines, QString *why)
{
    const CRfc2217Client &client = m_link.client();
    // Nothing is requested here; the last notification is used. Before the first one the stored
    // state is 0, which would read as all inputs low, so the call fails and *lines stays
    // untouched.
    if (!client.modemStateKnown()) {
        *why = QStringLiteral("the remote port has not reported its control lines");
        return false;
    }
    const quint8 state = client.modemState();
    // The modem state has bits for the four inputs only, so DTR and RTS come from what setOutput()
    // recorded. With DTR recorded high and a state of 0x30, the result is DTR, CTS and DSR.
    int read = m_outputs;
    if (state & Client::Cts)
        read |= IKestrixLine::Cts;
    if (state & Client::Dsr)
        read |= IKestrixLine::Dsr;
    if (state & Client::Dcd)
        read |= IKestrixLine::Dcd;
    if (state & Client::Ri)
        read |= IKestrixLine::Ri;
    *lines = read;
    return true;
}

bool CRfc2217LineControl::setBreak(bool on, QString *why)
{
    CRfc2217Client &client = m_link.client();
    // Both values belong to Kind::Break. Sending the end clears the answered flag, so the reply
    // already received for the beginning does not cut this wait short.
    client.setControl(on ? Client::BreakOn : Client::BreakOff);
    if (!m_link.waitFor([&client] { return client.answered(Kind::Break); }, CNetworkLink::AnswerWaitMs)) {
        *why = unanswered(on ? QStringLiteral("the break") : QStringLiteral("the break's end"));
        return false;
    }
    // A server may answer the end of a break with its beginning (ser2net on
    // a pseudo-terminal does): the end is not held against it.
    if (on && client.answer(Kind::Break) != Client::BreakOn) {
        *why = QStringLiteral("the remote port did not begin the break");
        return false;
    }
    return true;
}
