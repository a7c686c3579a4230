// SPDX-License-Identifier: MIT
#ifndef CRAWTCPLINECONTROL_H
#define CRAWTCPLINECONTROL_H

#include "port/ilinecontrol.h"

// The line of a raw TCP port (tcp://): its server alone sets the line, and
// nothing of it reaches us but the bytes. The rate asked for is taken, since
// nothing can read it back (it paces what the port holds for sending); a
// framing other than 8N1 without flow control, the control lines and a
// break are refused, with the name to use for a port that has them.
class CRawTcpLineControl : public ILineControl
{
public:
    bool apply(qint32 baudRate, const SLineSettings &settings, QString *why) override;
    bool setOutput(IKestrixLine::ControlLine line, bool on, QString *why) override;
    bool readLines(int *lines, QString *why) override;
    bool setBreak(bool on, QString *why) override;

    static QString noBreak();
};

#endif // CRAWTCPLINECONTROL_H
