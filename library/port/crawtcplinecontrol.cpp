// SPDX-License-Identifier: MIT
#include "port/crawtcplinecontrol.h"

#include "port/portline.h"

namespace {

// Answers line requests for a port whose link carries nothing but bytes, so no call here sends or
// waits. apply() compares the asked framing with a default SLineSettings and names the first
// difference, while setOutput(), readLines() and setBreak() fail at once with a fixed reason in
// *why.
QString noControlLines()
{
    return QStringLiteral("a raw TCP port has no control lines (an rfc2217:// port has them)");
}

} // namespace

bool CRawTcpLineControl::apply(qint32 baudRate, const SLineSettings &settings, QString *why)
{
    Q_UNUSED(baudRate)
    const SLineSettings asItCarries;
    // The chain stops at the first mismatch in this order, so 7 data bits with even parity is
    // refused for the data bits alone. Empty text means acceptance below, so the describe
    // functions used here must return some text.
    QString setting;
    if (settings.dataBits != asItCarries.dataBits)
        setting = PortLine::describeDataBits(settings.dataBits);
    else if (settings.parity != asItCarries.parity)
        setting = PortLine::describeParity(settings.parity);
    else if (settings.stopBits != asItCarries.stopBits)
        setting = PortLine::describeStopBits(settings.stopBits);
    else if (settings.flowControl != asItCarries.flowControl)
        setting = PortLine::describeFlowControl(settings.flowControl);
    if (setting.isEmpty()) {
        why->clear();
        return true;
    }
    *why = QStringLiteral("a raw TCP port cannot set %1: its server sets the line (an rfc2217:// port takes it)")
               .arg(setting);
    return false;
}

bool CRawTcpLineControl::setOutput(IKestrixLine::ControlLine line, bool on, QString *why)
{
    Q_UNUSED(line)
    Q_UNUSED(on)
    *why = noControlLines();
    return false;
}

bool CRawTcpLineControl::readLines(int *lines, QString *why)
{
    Q_UNUSED(lines)
    *why = noControlLines();
    return false;
}

bool CRawTcpLineControl::setBreak(bool on, QString *why)
{
    Q_UNUSED(on)
    *why = noBreak();
    return false;
}

QString CRawTcpLineControl::noBreak()
{
    return QStringLiteral("a raw TCP port cannot send a break (an rfc2217:// port can)");
}
