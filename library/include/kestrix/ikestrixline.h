// SPDX-License-Identifier: MIT
#ifndef IKESTRIXLINE_H
#define IKESTRIXLINE_H

#include <QObject>
#include <QString>
#include <QtGlobal>

/// \file
/// IKestrixLine, the line settings and control lines of a tool's port: an
/// extension a host asks a tool for at run time, beside IKestrix.

/// How a line frames its characters, beyond the rate: data bits, parity,
/// stop bits, and how the two ends hold each other back. A plain record,
/// copied by value. The default is the line IKestrix::openPort runs alone:
/// 8 data bits, no parity, one stop bit, no flow control (8N1).
struct SLineSettings
{
    /// A parity bit after the data bits, or none.
    enum class Parity : qint32 {
        None,
        Even,
        Odd,
        Mark, ///< always 1
        Space, ///< always 0
    };
    /// The stop bits after each character.
    enum class StopBits : qint32 {
        One,
        OneAndHalf, ///< one and a half: a UART takes it with 5 data bits only
        Two,
    };
    /// How the line holds a sender back while the receiver cannot take more.
    enum class FlowControl : qint32 {
        None,
        RtsCts, ///< hardware: the receiver lowers RTS, the sender waits on CTS
        XonXoff, ///< software: the receiver sends XOFF (0x13), then XON (0x11)
    };

    qint32 dataBits = 8; ///< 5 to 8
    Parity parity = Parity::None; ///< the parity bit after the data bits
    StopBits stopBits = StopBits::One; ///< the stop bits after each character
    FlowControl flowControl = FlowControl::None; ///< how either end holds the other back

    /// Every field alike.
    friend bool operator==(const SLineSettings &a, const SLineSettings &b)
    {
        return a.dataBits == b.dataBits && a.parity == b.parity && a.stopBits == b.stopBits
               && a.flowControl == b.flowControl;
    }
    /// Some field differs.
    friend bool operator!=(const SLineSettings &a, const SLineSettings &b) { return !(a == b); }
};

/// The line beyond its bytes: its settings (data bits, parity, stop bits,
/// flow control), the control lines DTR and RTS that the host sets and CTS,
/// DSR, DCD and RI that the device sets, and a break.
///
/// A tool implements it beside IKestrix, whose operations, signals and
/// virtual table stay as they are; a host asks the tool for it at run time:
///
/// \code
/// IKestrix *tool = create();
/// if (IKestrixLine *line = qobject_cast<IKestrixLine *>(tool)) {
///     SLineSettings settings;
///     settings.dataBits = 7;
///     settings.parity = SLineSettings::Parity::Even;
///     line->setLineSettings(settings); // the next openPort runs 7E1
/// }
/// \endcode
///
/// qobject_cast asks the tool's meta-object by the interface's name
/// (IKestrixLine_iid), so it works as well for a host that only loads the
/// library; a tool without the extension gives null, and then every port
/// runs at 8N1 without flow control, as IKestrix alone says. A host that
/// never asks gets exactly that too.
///
/// Honest as the rate is: after every change the tool reads back what the
/// driver runs the line at, and a setting the driver did not take is refused
/// with the reason, which lineError() gives: "the port does not take 7 data
/// bits (it runs at 8)". What each kind of port takes:
///
/// - A UART or USB adapter takes what its driver takes; the read-back shows
///   what that is.
/// - A pseudo-terminal (Linux) takes stop bits and both kinds of flow
///   control, but runs 8 data bits without parity whatever it is asked: 5 to
///   7 data bits and any parity are refused. It has no control lines (DTR,
///   RTS and the four inputs are refused: "this port has no modem lines")
///   and ignores a break, which is refused as well.
/// - POSIX systems run no 1.5 stop bits; Windows takes them with 5 data bits.
/// - A network port named rfc2217://HOST:PORT takes what its server's port
///   takes: each setting is a command whose answer is the read-back ("the
///   remote port does not take 230400 baud (it runs at 115200)"), and one the
///   server does not answer within a second is refused as not answered.
///   Its control lines are those the server reports; a server whose port
///   has none (ser2net on a pseudo-terminal) never answers DTR or RTS.
/// - A network port named tcp://HOST:PORT carries bytes only: its server
///   sets the line, so only 8N1 without flow control is taken, and it has no
///   control lines and sends no break.
///
/// Every operation is called on the host's thread, as those of IKestrix are;
/// each returns once the port has done it and read back the result. The
/// tool's lineSignals() object reports a change of the input lines.
class IKestrixLine
{
public:
    /// One control line, and its bit in the mask controlLines() gives.
    enum ControlLine : int {
        Dtr = 0x01, ///< data terminal ready: set by the host
        Rts = 0x02, ///< request to send: set by the host (by the driver under RTS/CTS flow control)
        Cts = 0x04, ///< clear to send: set by the device
        Dsr = 0x08, ///< data set ready: set by the device
        Dcd = 0x10, ///< data carrier detect: set by the device
        Ri = 0x20, ///< ring indicator: set by the device
    };
    /// The lines the device sets, whose changes lineSignals() reports.
    static constexpr int InputLines = Cts | Dsr | Dcd | Ri;

    /// The shortest break sendBreak() sends, in milliseconds.
    static constexpr int MinBreakMs = 1;
    /// The longest break sendBreak() sends, in milliseconds.
    static constexpr int MaxBreakMs = 10000;

    /// The settings the next openPort applies with its rate, and, while the
    /// port is open, applies now. False when a field is out of range or,
    /// while open, the driver did not take one: the line then runs as it
    /// did, and lineError() says why. Once openPort has applied them, an
    /// openPort that the line refuses is false (and lineError() says which
    /// setting), as one whose rate the driver does not take.
    virtual bool setLineSettings(const SLineSettings &settings) = 0;
    /// The settings in use: those the open line runs at (read back when they
    /// were applied), or, while closed, those the next openPort applies.
    virtual SLineSettings lineSettings() = 0;

    /// Raises (on) or lowers DTR or RTS on the open port and reads the lines
    /// back. False for an input line, while closed, on a port without
    /// control lines, or when the line did not follow; lineError() says why.
    /// Under RTS/CTS flow control the driver drives RTS itself. Opening a
    /// port raises both on most systems: a host that wants them low sets
    /// them after openPort.
    virtual bool setControlLine(ControlLine line, bool on) = 0;
    /// All six lines of the open port as a mask of ControlLine bits, at
    /// *lines. False, with *lines untouched, while closed or on a port
    /// without control lines; lineError() says why.
    virtual bool controlLines(int *lines) = 0;

    /// Holds the line low for milliseconds (MinBreakMs to MaxBreakMs) after
    /// what the port holds has gone out; returns once the break has begun.
    /// Bytes sent meanwhile go out after it. False, nothing sent, while
    /// closed, for a length out of range, on a port that ignores a break
    /// (a pseudo-terminal), or when the driver refused it; lineError() says
    /// why.
    virtual bool sendBreak(int milliseconds) = 0;

    /// Why the last operation of this interface failed, or the last openPort
    /// failed for a line setting the driver did not take or, on a network
    /// port, for any reason ("cannot connect to 10.0.0.5:2217: Connection
    /// refused"); empty after one that succeeded. One line, for a host to
    /// show.
    virtual QString lineError() = 0;

    /// The tool's object for the line's signal, which lives as long as the
    /// tool:
    ///
    /// - controlLinesChanged(int lines): one of CTS, DSR, DCD or RI changed;
    ///   lines is the mask of all six, as controlLines() gives it. The port's
    ///   own thread looks every 10 ms while a port with control lines is
    ///   open, and emits it there; a host connects by signature, queued:
    ///   \code
    ///   QObject::connect(line->lineSignals(), SIGNAL(controlLinesChanged(int)),
    ///                    receiver, SLOT(onLines(int)), Qt::QueuedConnection);
    ///   \endcode
    /// - portLost(QString why): the open port closed itself, its device or
    ///   its connection gone ("the server 10.0.0.5:2217 closed the
    ///   connection"); emitted on the port's own thread, once per loss. What
    ///   came before is still handed out. A host that watches a local port's
    ///   path learns of an unplugged device that way too; a network port has
    ///   no path, and this is how its host learns that the connection went.
    virtual QObject *lineSignals() = 0;

protected:
    /// A tool is destroyed through SerialPortDelete, never through this.
    ~IKestrixLine() = default;
};

/// The name by which qobject_cast asks a tool for IKestrixLine.
#define IKestrixLine_iid "org.kestrix.IKestrixLine/1"
Q_DECLARE_INTERFACE(IKestrixLine, IKestrixLine_iid)

#endif // IKESTRIXLINE_H
