// SPDX-License-Identifier: MIT
#include "port/cseriallinecontrol.h"

#include "port/portline.h"

#include <QSerialPort>

namespace {

// Puts line settings, DTR, RTS and break on an open QSerialPort. The toDevice overloads turn the
// program's own setting types into QSerialPort's, and apply hands the results to the setters
// before it compares them with what PortLine reads from the device handle. setOutput checks itself
// in the same way, calling readLines both before and after the change. A refusal returns false
// with its reason in *why. The methods share the one device and its error state, so they clear
// that error once its text has been used.
QSerialPort::DataBits toDevice(qint32 dataBits)
{
    // The cast holds because QSerialPort numbers its data bits by their count: 7 becomes Data7.
    return static_cast<QSerialPort::DataBits>(dataBits);
}

QSerialPort::Parity toDevice(SLineSettings::Parity parity)
{
    // Without a default label, a compiler can warn when an enumerator is added and not handled
    // here. None leaves the switch and takes the return below it.
    switch (parity) {
    case SLineSettings::Parity::None:
        break;
    case SLineSettings::Parity::Even:
        return QSerialPort::EvenParity;
    case SLineSettings::Parity::Odd:
        return QSerialPort::OddParity;
    case SLineSettings::Parity::Mark:
        return QSerialPort::MarkParity;
    case SLineSettings::Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toDevice(SLineSettings::StopBits stopBits)
{
    switch (stopBits) {
    case SLineSettings::StopBits::One:
        break;
    case SLineSettings::StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case SLineSettings::StopBits::Two:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

QSerialPort::FlowControl toDevice(SLineSettings::FlowControl flowControl)
{
    switch (flowControl) {
    case SLineSettings::FlowControl::None:
        break;
    case SLineSettings::FlowControl::RtsCts:
        return QSerialPort::HardwareControl;
    case SLineSettings::FlowControl::XonXoff:
        return QSerialPort::SoftwareControl;
    }
    return QSerialPort::NoFlowControl;
}

} // namespace

// Only a reference is kept, so the device must outlive this object.
CSerialLineControl::CSerialLineControl(QSerialPort &device)
    : m_device(device)
{
}

// A refusal rolls nothing back: settings the device has already accepted stay in place when this
// returns false.
bool CSerialLineControl::apply(qint32 baudRate, const SLineSettings &settings, QString *why)
{
    // Each setter reports only whether the system call failed: what the
    // driver made of it is read back below. The first refusal is kept for a
    // line whose attributes cannot be read.
    QString refused;
    // The error text is fetched right after the failing setter, before the next one can replace
    // it. Later setters still run after a failure.
    const auto take = [&](bool set, const QString &what) {
        if (!set && refused.isEmpty())
            refused = QStringLiteral("the port does not take %1: %2").arg(what, m_device.errorString());
    };
    take(m_device.setBaudRate(baudRate), QStringLiteral("%1 baud").arg(baudRate));
    take(m_device.setDataBits(toDevice(settings.dataBits)), PortLine::describeDataBits(settings.dataBits));
    take(m_device.setParity(toDevice(settings.parity)), PortLine::describeParity(settings.parity));
    take(m_device.setStopBits(toDevice(settings.stopBits)), PortLine::describeStopBits(settings.stopBits));
    take(m_device.setFlowControl(toDevice(settings.flowControl)), PortLine::describeFlowControl(settings.flowControl));
    // A refused setting leaves its error behind, which would otherwise be
    // reported again with the next one.
    m_device.clearError();

    const qint32 runningRate = PortLine::runningBaudRate(m_device.handle());
    // The rate is judged before the framing, so when both differ the rate is the reason given.
    if (!PortLine::runsAtAskedRate(baudRate, runningRate)) {
        *why = PortLine::rateRefusal(baudRate, runningRate);
        return false;
    }
    SLineSettings running;
    if (!PortLine::runningLine(m_device.handle(), &running)) {
        *why = refused;
        // With no read-back to compare, the setters' own results decide: if none failed, this is a
        // success and *why is empty.
        return refused.isEmpty();
    }
    *why = PortLine::lineRefusal(settings, running);
    if (why->isEmpty())
        *why = refused; // read back as asked, yet a setter failed
    return why->isEmpty();
}

bool CSerialLineControl::setOutput(IKestrixLine::ControlLine line, bool on, QString *why)
{
    const QString name = PortLine::lineName(line);
    if (line != IKestrixLine::Dtr && line != IKestrixLine::Rts) {
        *why = QStringLiteral("%1 is the device's to set, not the host's").arg(name);
        return false;
    }
    // Asked first, so that a port without them is named as such rather than
    // by the failure of the ioctl that sets them.
    int lines = 0;
    if (!readLines(&lines, why))
        return false;
    // Only RTS is blocked by this flow control; DTR can still be set.
    if (line == IKestrixLine::Rts && m_device.flowControl() == QSerialPort::HardwareControl) {
        *why = QStringLiteral("RTS follows RTS/CTS flow control: the driver sets it");
        return false;
    }
    const bool set = line == IKestrixLine::Dtr ? m_device.setDataTerminalReady(on) : m_device.setRequestToSend(on);
    if (!set) {
        *why = QStringLiteral("the port did not set %1: %2").arg(name, m_device.errorString());
        m_device.clearError();
        return false;
    }
    if (!readLines(&lines, why))
        return false;
    // If on is true and the line's bit reads 0, false differs from true, and the message says the
    // port did not raise it and it stays low.
    if (((lines & line) != 0) != on) {
        *why = QStringLiteral("the port did not %1 %2 (it stays %3)")
                   .arg(on ? QStringLiteral("raise") : QStringLiteral("lower"), name,
                        on ? QStringLiteral("low") : QStringLiteral("high"));
        return false;
    }
    return true;
}

// *lines is written only on success, so a caller's value survives a failed read.
bool CSerialLineControl::readLines(int *lines, QString *why)
{
    int read = 0;
    int known = 0;
    QString error;
    switch (PortLine::modemLines(m_device.handle(), &read, &known, &error)) {
    case PortLine::ModemLines::Read:
        break;
    case PortLine::ModemLines::NoModemLines:
        *why = PortLine::noModemLines();
        return false;
    case PortLine::ModemLines::Failed:
        *why = QStringLiteral("the port's control lines cannot be read: %1").arg(error);
        return false;
    }
    const int outputs = IKestrixLine::Dtr | IKestrixLine::Rts;
    // Both outputs must be known to skip this: if only DTR was reported, the mask differs and RTS
    // alone is filled in below.
    if ((known & outputs) != outputs) {
        // What the system does not report of the outputs, QSerialPort asks
        // the driver for its own way.
        const QSerialPort::PinoutSignals pins = m_device.pinoutSignals();
        m_device.clearError();
        if (!(known & IKestrixLine::Dtr) && (pins & QSerialPort::DataTerminalReadySignal))
            read |= IKestrixLine::Dtr;
        if (!(known & IKestrixLine::Rts) && (pins & QSerialPort::RequestToSendSignal))
            read |= IKestrixLine::Rts;
    }
    *lines = read;
    return true;
}

bool CSerialLineControl::setBreak(bool on, QString *why)
{
    if (PortLine::ignoresBreak(m_device.handle())) {
        *why = PortLine::breakIgnored();
        return false;
    }
    // Nothing is read back here, so the setter's result alone decides.
    if (!m_device.setBreakEnabled(on)) {
        *why = QStringLiteral("the port did not %1 the break: %2")
                   .arg(on ? QStringLiteral("begin") : QStringLiteral("end"), m_device.errorString());
        m_device.clearError();
        return false;
    }
    return true;
}
