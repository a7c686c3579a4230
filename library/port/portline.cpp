// SPDX-License-Identifier: MIT
#include "port/portline.h"

namespace PortLine {

// Judges whether an open line serves what was asked of it, and words the refusal when it does not.
// claim() locks the handle, reads its rate through the system's own half of the namespace and
// passes that to runsAtAskedRate(). The refusal texts are put together from the describe
// functions, so a setting reads the same wherever it is named. Nothing is remembered between calls
// here.
bool runsAtAskedRate(qint32 asked, qint32 running)
{
    if (running == UnknownBaudRate)
        return true;
    // Without a positive rate on both sides a percentage means nothing, so only an exact match
    // passes.
    if (asked <= 0 || running <= 0)
        return asked == running;
    // In 64 bits, because the product below would overflow 32 bits once the difference passes
    // about 42.9 million.
    const qint64 difference = qAbs(qint64(running) - qint64(asked));
    // The 2 % in whole numbers, limit included: asked 115200, a difference of 2304 gives 115200
    // and passes, 2305 gives 115250 and fails.
    return difference * 50 <= qint64(asked);
}

Claim claim(Handle handle, qint32 asked, qint32 *running)
{
    // When the lock is refused, the rate is not read and *running keeps what the caller had in it.
    if (!lock(handle))
        return Claim::HeldElsewhere;
    const qint32 rate = runningBaudRate(handle);
    // Stored before the verdict, so that OtherRate comes with the number rateRefusal() prints.
    // With Taken it can also be UnknownBaudRate.
    if (running)
        *running = rate;
    // OtherRate leaves the lock taken: the caller lets go of it with unlock() or by closing the
    // port.
    return runsAtAskedRate(asked, rate) ? Claim::Taken : Claim::OtherRate;
}

namespace {

QString portNamed(bool remote)
{
    return remote ? QStringLiteral("the remote port") : QStringLiteral("the port");
}

} // namespace

QString rateRefusal(qint32 asked, qint32 running, bool remote)
{
    return QStringLiteral("%1 does not take %2 baud (it runs at %3)").arg(portNamed(remote)).arg(asked).arg(running);
}

QString describeDataBits(qint32 dataBits)
{
    return QStringLiteral("%1 data bits").arg(dataBits);
}

QString describeParity(SLineSettings::Parity parity)
{
    switch (parity) {
    case SLineSettings::Parity::None:
        return QStringLiteral("no parity");
    case SLineSettings::Parity::Even:
        return QStringLiteral("even parity");
    case SLineSettings::Parity::Odd:
        return QStringLiteral("odd parity");
    case SLineSettings::Parity::Mark:
        return QStringLiteral("mark parity");
    case SLineSettings::Parity::Space:
        return QStringLiteral("space parity");
    }
    // Reached only by a value outside the enumerators, which is then shown as its number.
    return QStringLiteral("parity %1").arg(static_cast<int>(parity));
}

QString describeStopBits(SLineSettings::StopBits stopBits)
{
    switch (stopBits) {
    case SLineSettings::StopBits::One:
        return QStringLiteral("1 stop bit");
    case SLineSettings::StopBits::OneAndHalf:
        return QStringLiteral("1.5 stop bits");
    case SLineSettings::StopBits::Two:
        return QStringLiteral("2 stop bits");
    }
    return QStringLiteral("stop bits %1").arg(static_cast<int>(stopBits));
}

QString describeFlowControl(SLineSettings::FlowControl flowControl)
{
    switch (flowControl) {
    case SLineSettings::FlowControl::None:
        return QStringLiteral("no flow control");
    case SLineSettings::FlowControl::RtsCts:
        return QStringLiteral("RTS/CTS flow control");
    case SLineSettings::FlowControl::XonXoff:
        return QStringLiteral("XON/XOFF flow control");
    }
    return QStringLiteral("flow control %1").arg(static_cast<int>(flowControl));
}

QString lineName(IKestrixLine::ControlLine line)
{
    switch (line) {
    case IKestrixLine::Dtr:
        return QStringLiteral("DTR");
    case IKestrixLine::Rts:
        return QStringLiteral("RTS");
    case IKestrixLine::Cts:
        return QStringLiteral("CTS");
    case IKestrixLine::Dsr:
        return QStringLiteral("DSR");
    case IKestrixLine::Dcd:
        return QStringLiteral("DCD");
    case IKestrixLine::Ri:
        return QStringLiteral("RI");
    }
    // The lines are bits, so a combination of several matches no case and is shown as its number.
    return QStringLiteral("line %1").arg(static_cast<int>(line));
}

QString lineRefusal(const SLineSettings &asked, const SLineSettings &running, bool remote)
{
    // "(it runs at 8)", "(it runs with no parity)": the setting the line
    // keeps, in as few words as the asked one.
    const auto refusal = [remote](const QString &askedText, const QString &runningText) {
        // One arg() call fills all three places in a single pass, so inserted text is not searched
        // for place markers again.
        return QStringLiteral("%1 does not take %2 (it runs %3)").arg(portNamed(remote), askedText, runningText);
    };
    // The order of these checks picks the setting that is named: asked 7 data bits with even
    // parity, running 8 with none, only the data bits are reported.
    if (asked.dataBits != running.dataBits)
        return refusal(describeDataBits(asked.dataBits), QStringLiteral("at %1").arg(running.dataBits));
    if (asked.parity != running.parity)
        return refusal(describeParity(asked.parity), QStringLiteral("with ") + describeParity(running.parity));
    if (asked.stopBits != running.stopBits) {
        const QString bits = describeStopBits(running.stopBits);
        // Keeps what stands before the first space: "1.5 stop bits" becomes "at 1.5".
        return refusal(describeStopBits(asked.stopBits),
                       QStringLiteral("at ") + bits.left(bits.indexOf(QLatin1Char(' '))));
    }
    if (asked.flowControl != running.flowControl)
        return refusal(describeFlowControl(asked.flowControl),
                       QStringLiteral("with ") + describeFlowControl(running.flowControl));
    return QString();
}

QString noModemLines()
{
    return QStringLiteral("this port has no modem lines");
}

QString breakIgnored()
{
    return QStringLiteral("this port ignores a break (a pseudo-terminal has no line to hold low)");
}

} // namespace PortLine
