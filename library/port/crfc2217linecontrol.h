// SPDX-License-Identifier: MIT
#ifndef CRFC2217LINECONTROL_H
#define CRFC2217LINECONTROL_H

#include "port/ilinecontrol.h"

class CNetworkLink;

// The line of an RFC 2217 port (rfc2217://): each setting is a COM-PORT
// command, and the server's answer is what its port runs at. A setting the
// answer does not confirm is refused as a local port's read-back refuses it
// ("the remote port does not take 230400 baud (it runs at 115200)"), and a
// command not answered within CNetworkLink::AnswerWaitMs is refused as not
// answered: a server whose port has no modem lines (ser2net on a
// pseudo-terminal) never answers DTR or RTS.
//
// The control lines: DTR and RTS as the server last confirmed them (low
// until it did), CTS, DSR, DCD and RI from its last modem state
// notification; read while none has come, they are refused.
//
// I/O thread only, on the link's open connection.
class CRfc2217LineControl : public ILineControl
{
public:
    explicit CRfc2217LineControl(CNetworkLink &link);

    bool apply(qint32 baudRate, const SLineSettings &settings, QString *why) override;
    bool setOutput(IKestrixLine::ControlLine line, bool on, QString *why) override;
    bool readLines(int *lines, QString *why) override;
    bool setBreak(bool on, QString *why) override;

private:
    // Why the server did not answer: the connection went, or it said nothing.
    QString unanswered(const QString &what) const;

    CNetworkLink &m_link;
    SLineSettings m_running; // as last confirmed
    int m_outputs = 0; // DTR and RTS as last confirmed
};

#endif // CRFC2217LINECONTROL_H
