// SPDX-License-Identifier: MIT
#ifndef CSERIALLINECONTROL_H
#define CSERIALLINECONTROL_H

#include "port/ilinecontrol.h"

class QSerialPort;

// The line of a port of this machine: settings and control lines through
// QSerialPort, read back from the driver (PortLine), so that a setting the
// driver accepts and does not run (a pseudo-terminal's 7 data bits, a UART's
// rate it cannot make) is refused rather than believed.
//
// Used on the thread that owns the QSerialPort, while it is open.
class CSerialLineControl : public ILineControl
{
public:
    explicit CSerialLineControl(QSerialPort &device);

    bool apply(qint32 baudRate, const SLineSettings &settings, QString *why) override;
    bool setOutput(IKestrixLine::ControlLine line, bool on, QString *why) override;
    bool readLines(int *lines, QString *why) override;
    bool setBreak(bool on, QString *why) override;

private:
    QSerialPort &m_device;
};

#endif // CSERIALLINECONTROL_H
