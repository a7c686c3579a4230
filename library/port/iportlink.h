// SPDX-License-Identifier: MIT
#ifndef IPORTLINK_H
#define IPORTLINK_H

#include "port/ilinecontrol.h"

#include <QByteArray>
#include <QIODevice>
#include <QSerialPort>
#include <QString>

#include <functional>

// How a port is to run: its name and the line's settings.
struct SPortSettings
{
    QString portName;
    qint32 baudRate = QSerialPort::Baud9600;
    SLineSettings line; // 8N1, no flow control
};

// The device behind a CPolledSerialPort: a port of this machine
// (CSerialLink) or one across the network (CNetworkLink). It moves the
// line's data bytes, says how many of those it was given have left for the
// operating system, reports what happens on its own, and has the line's
// control (ILineControl). The polled port keeps everything else: its
// buffers, their bounds, the send window, its state and the break's timing.
//
// Made, used and destroyed on the port's I/O thread, whose event loop
// drives it; its events are called there, from inside its own signals or
// waits: an event handler may close() the link but not destroy it.
class IPortLink
{
public:
    struct SEvents
    {
        std::function<void()> readyRead; // data may be waiting in readAll()
        std::function<void()> wrote; // bytes left for the operating system
        std::function<void()> writable; // the far end let go of our sending again
        std::function<void(const QString &why)> lost; // the device or the connection went away
        std::function<void(int lines)> linesChanged; // CTS, DSR, DCD or RI changed: all six lines
    };

    // Bytes a link reads ahead of the port at most; beyond them the line,
    // or TCP's window, holds the device back.
    static constexpr qint64 ReadAheadLimit = 1024 * 1024;

    virtual ~IPortLink() = default;

    // Opens the device and claims the line at these settings. False when it
    // did not open; *why then says why when the link knows (a line setting
    // the port refused, a network port's failure), and is empty when the
    // caller has to find out (a local port that did not open).
    virtual bool open(const SPortSettings &settings, QIODevice::OpenMode mode, QString *why) = 0;
    // Lets the device go; what it still holds to write is dropped.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Data received since the last call.
    virtual QByteArray readAll() = 0;
    // Hands data to the device to write: how many bytes it took (all of
    // them, or fewer when it is gone).
    virtual qint64 give(const QByteArray &bytes) = 0;
    // Of what give() took, the bytes that have not yet left for the
    // operating system.
    virtual qint64 unwritten() const = 0;
    // Waits up to ms for some of them to leave; false on a timeout or an error.
    virtual bool waitForWritten(int ms) = 0;
    // Waits until what was given has left the port itself, before a break
    // (bounded: false once nothing left for stallMs).
    virtual bool drain(qint64 stallMs) = 0;

    virtual ILineControl &line() = 0;
    // The rate the line runs at, as last applied.
    virtual qint32 baudRate() const = 0;
    // Whether a break can be sent at all; false with why (a port that
    // ignores one, a port with no way to send one).
    virtual bool canSendBreak(QString *why) = 0;

    // Whether the far end asked us to hold our data back: what is written
    // then waits in the port until writable() is called.
    virtual bool holdsWrites() const { return false; }
};

#endif // IPORTLINK_H
