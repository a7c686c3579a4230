// SPDX-License-Identifier: MIT
#ifndef ILINECONTROL_H
#define ILINECONTROL_H

#include <kestrix/ikestrixline.h>

#include <QString>

// What the tool asks of a port's line beyond its bytes: the rate and the
// framing, with a read-back of what the line really runs at; the control
// lines; a break. Each kind of port answers in its own way: a local port
// through QSerialPort and the driver's own attributes (CSerialLineControl),
// a port across the network through the RFC 2217 commands its server
// confirms. CPolledSerialPort owns one for the open line and calls it on its
// I/O thread only, between the device's open and its close; every refusal
// comes with one line that says why, in the words a host prints.
class ILineControl
{
public:
    virtual ~ILineControl() = default;

    // Sets the rate and the framing and reads back what the line runs at;
    // false when the line does not run at what was asked (the rate within
    // the tolerance PortLine::runsAtAskedRate allows), or the port refused a
    // setting. The line may then run at something between: the caller sets
    // it back.
    virtual bool apply(qint32 baudRate, const SLineSettings &settings, QString *why) = 0;

    // Raises or lowers DTR or RTS, then reads the lines back; false when
    // the port has no such line or it did not follow.
    virtual bool setOutput(IKestrixLine::ControlLine line, bool on, QString *why) = 0;
    // All six lines, as IKestrixLine::ControlLine bits; false when the port
    // has none or cannot say. Cheap: the port calls it every few
    // milliseconds while it watches the input lines.
    virtual bool readLines(int *lines, QString *why) = 0;

    // Begins (on) or ends a break; false when the port cannot send one, or
    // ignores it.
    virtual bool setBreak(bool on, QString *why) = 0;
};

#endif // ILINECONTROL_H
