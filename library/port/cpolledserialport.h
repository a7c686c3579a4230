// SPDX-License-Identifier: MIT
#ifndef CPOLLEDSERIALPORT_H
#define CPOLLEDSERIALPORT_H

#include "port/csendwindow.h"
#include "port/iportlink.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;

// A serial port that polling code can use from any thread: a port of this
// machine, or one across the network (rfc2217://HOST:PORT, tcp://HOST:PORT,
// see SNetworkPortName), each behind an IPortLink.
//
// QSerialPort and QTcpSocket are not thread-safe and only work while the
// thread that owns them runs an event loop. This class gives the port a
// thread of its own (the I/O thread) and offers a small polled interface on
// top:
//
// - open() takes the line's settings and, like close(), runs on the I/O
//   thread while the caller waits.
// - Bytes that arrive are collected by the I/O thread into a buffer of this
//   class; bytesAvailable() and readAll() serve that buffer under its lock.
// - write() takes what the port can hold for the line now and wakes the I/O
//   thread to write it; takeWritten() tells how many bytes the driver has
//   taken since it was last asked.
//
// What write(), takeWritten() and close() promise: bytes that write() took
// (it returned their number) are the port's to write, and takeWritten()
// counts each of them once it has reached the driver (the operating system
// took it; for a network port, once the socket handed it to the kernel),
// never before. The port holds only about what the line carries in
// a tenth of a second at the rate it really takes bytes (see CSendWindow), so
// a writer keeps the rest and offers it again. close() writes out what the
// port holds before it closes the device, for as long as the line keeps
// taking bytes; it gives up once the line has taken nothing for about two
// seconds (a device that reads nothing). What it drops then, or what a
// device that went away never took, is never counted by takeWritten(). open()
// on an open port and destruction close it the same way.
//
// open() refuses a port that another program holds (terminal programs such
// as picocom take an advisory lock on it; see PortLine) and one whose driver
// runs the line at another rate or framing than asked (a UART that cannot
// make the rate, a pseudo-terminal asked for 7 data bits): the line's
// ILineControl reads back what the driver runs at. While open, the line's
// settings can change, its control lines be set and read and a break sent,
// each read back the same way; the input lines are watched on the I/O
// thread, and a change reported to the observer.
//
// At most a fixed amount (1 MiB) waits unread in the receive buffer: a
// reader that falls behind holds the device back rather than letting the
// buffer grow without end.
//
// bytesAvailable(), readAll(), write(), takeWritten() and isOpen() never wait
// for the I/O thread, so a polling reader or writer is not slowed by it.
// Every public call is safe from any thread other than the I/O thread, at any
// time: a close() between another thread's isOpen() and its readAll() or
// write() gives at worst an empty read or a refused write. A caller may hold
// a lock of its own across any of these calls, as long as the I/O thread
// never needs it: the port's own locks are taken after the caller's.
//
// The I/O thread starts with the first open(), which needs the application
// object (QCoreApplication or one derived from it) that every Qt host has.
//
// When the device goes away (unplugged, the other end of a pseudo-terminal
// closed, a network port's connection lost), the port closes itself and
// tells the loss observer why. Bytes that arrived before are still handed
// out: isOpen() stays true until they have been read, then turns false. A
// later open() works as usual.
class CPolledSerialPort : public QObject
{
public:
    // Bytes kept unread before the port stops reading the device. Beyond them
    // the bytes wait in the link's own buffer, which stops reading the line
    // once it holds DeviceReadChunk; the line (or TCP's window) then holds
    // the device back, as a full receive buffer does. About what the fastest
    // line brings between two looks of a reader that polls every 10 ms: more
    // would only be read ahead of a reader that holds the line back, and
    // reach it late.
    static constexpr int ReceiveLimit = 1024 * 1024;
    static constexpr qint64 DeviceReadChunk = IPortLink::ReadAheadLimit;

    // How the line runs.
    using Settings = SPortSettings;

    // The longest the port waits, before a break, for the line to take what
    // was sent before it, once the line has taken nothing for this long.
    static constexpr qint64 BreakDrainStallMs = 2000;

    explicit CPolledSerialPort(QObject *parent = nullptr);
    ~CPolledSerialPort() override;

    // Opens the named port with these settings; false when the device cannot
    // be opened, does not take a setting, runs at another rate or is held by
    // another program, or a network port's server cannot be reached or does
    // not confirm the line. An open port is closed first. *why, when given,
    // says why when the port knows (a line setting refused, any failure of a
    // network port), and is empty otherwise.
    bool open(const Settings &settings, QIODevice::OpenMode mode, QString *why = nullptr);
    // Writes out what write() took (see above), closes the port and discards
    // bytes received but not read.
    void close();

    bool isOpen() const;
    // Bytes received and not yet read; 0 while closed.
    qint64 bytesAvailable() const;
    // Every byte received and not yet read, oldest first.
    QByteArray readAll();
    // Takes bytes from the front of data for writing, as many as the port
    // can hold now: their number (0 when it holds all it can), or -1 when
    // the port is not open.
    qint64 write(const char *data, qint64 size);
    qint64 write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Bytes the driver has taken since the last call, closed or not.
    qint64 takeWritten();

    // The line of the open port (see ILineControl), each run on the I/O
    // thread while the caller waits, each false with why (the port is not
    // open, the line refused). applyLine() reads back what the driver runs
    // at and, when it is not what was asked, sets the line back as it was.
    bool applyLine(const SLineSettings &settings, QString *why);
    bool setControlLine(IKestrixLine::ControlLine line, bool on, QString *why);
    bool controlLines(int *lines, QString *why);
    // Waits (up to BreakDrainStallMs without progress) until the line has
    // taken what the port holds, then begins a break of milliseconds and
    // returns; bytes written meanwhile wait for its end.
    bool sendBreak(int milliseconds, QString *why);
    // Called on the I/O thread with all six lines when CTS, DSR, DCD or RI
    // changed on the open port. Set before the first open().
    void setControlLinesObserver(std::function<void(int lines)> observer);
    // Called on the I/O thread, with why, when the open port closed itself:
    // the device or the connection went away. Set before the first open().
    void setLossObserver(std::function<void(const QString &why)> observer);

private:
    enum class State { Closed, Open, Lost };

    bool startIoThread();
    // Have the I/O thread write what write() queued, and read the device
    // again after it stopped at the receive limit.
    void postWritePending();
    void postCollectReceived();
    // Runs work on the I/O thread and waits until it is done.
    void runOnIoThread(const std::function<void()> &work);

    // I/O thread only.
    std::unique_ptr<IPortLink> makeLink(const QString &portName, QString *why);
    bool openDevice(const Settings &settings, QIODevice::OpenMode mode, QString *why);
    // Why the line cannot be used now: the port is not open (empty when it is).
    QString whyLineClosed() const;
    bool applyLineNow(const SLineSettings &settings, QString *why);
    bool beginBreak(int milliseconds, QString *why);
    void endBreak();
    void closeDevice();
    void releaseDevice();
    void writeOut(const QByteArray &unwritten);
    void giveToDevice(const QByteArray &bytes);
    void countDeviceWrites();
    void collectReceived();
    void appendReceived(const QByteArray &bytes);
    void writePending();
    void handleLoss(const QString &why);

    QThread m_ioThread;
    QObject *m_io = nullptr; // lives on m_ioThread: the context of its work and the parent of its timers
    QTimer *m_writeCount = nullptr; // counts the device's writes while it holds bytes
    // The open line's link, I/O thread only; kept after a close (a loss
    // closes it from inside its own signal) until the next open or the end.
    std::unique_ptr<IPortLink> m_link;
    // The line's own state, I/O thread only: the settings it runs at and
    // the break in progress.
    SLineSettings m_lineSettings;
    QTimer *m_breakEnd = nullptr; // runs while a break is on
    bool m_breakOn = false; // writes wait in m_pending meanwhile
    std::function<void(int)> m_linesChanged; // set before the I/O thread starts
    std::function<void(const QString &)> m_lost; // set before the I/O thread starts

    mutable QMutex m_receivedMutex; // guards m_received and m_stoppedReading
    QByteArray m_received;
    bool m_stoppedReading = false; // the receive limit was reached and the device left unread

    // Guards m_pending, m_window, m_unreportedWritten and every change of
    // m_state, so that write() sees the state and queues its bytes in one
    // step: no byte is queued after a close has taken what was pending.
    QMutex m_pendingMutex;
    QByteArray m_pending; // taken by write(), not yet given to the device
    CSendWindow m_window; // what write() took and the driver has not
    qint64 m_unreportedWritten = 0; // reached the driver, not yet told by takeWritten()
    // Read without the lock by isOpen(), collectReceived() and writePending().
    std::atomic<State> m_state {State::Closed};

    // I/O thread only: bytes given to the device since it opened, and how
    // many of them it has written to the driver.
    qint64 m_givenToDevice = 0;
    qint64 m_deviceWrote = 0;

    QElapsedTimer m_clock; // started in construction, read on any thread
};

#endif // CPOLLEDSERIALPORT_H
