#ifndef CPOLLEDSERIALPORT_H
#define CPOLLEDSERIALPORT_H

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// A serial port that polling code can use from any thread.
//
// QSerialPort is not thread-safe and only works while the thread that owns it
// runs an event loop. This class gives it a thread of its own (the I/O
// thread) and offers a small polled interface on top:
//
// - open() takes the line's settings and, like close(), runs on the I/O
//   thread while the caller waits.
// - Bytes that arrive are collected by the I/O thread into a buffer of this
//   class; bytesAvailable() and readAll() serve that buffer under its lock.
// - write() queues bytes under a lock and wakes the I/O thread to write them.
//
// What write() and close() promise: bytes that write() accepted (it returned
// their number) are the port's to write. close() writes them out before it
// closes the device, waiting for the line as long as they need at the baud
// rate and a little more, but never more than about two seconds. Whatever is
// still unwritten then (a device that takes nothing, or more bytes than the
// line carries in two seconds) is dropped with the port. open() on an open
// port and destruction close it the same way.
//
// At most a fixed amount (1 MiB) waits unread in the receive buffer: a
// reader that falls behind holds the device back rather than letting the
// buffer grow without end.
//
// bytesAvailable(), readAll(), write() and isOpen() never wait for the I/O
// thread, so a polling reader or writer is not slowed by it. Every public call
// is safe from any thread other than the I/O thread, at any time: a close()
// between another thread's isOpen() and its readAll() or write() gives at
// worst an empty read or a refused write. A caller may hold a lock of its own
// across any of these calls, as long as the I/O thread never needs it: the
// port's own locks are taken after the caller's.
//
// The I/O thread starts with the first open(), which needs the application
// object (QCoreApplication or one derived from it) that every Qt host has.
//
// When the device goes away (unplugged, or the other end of a pseudo-terminal
// closed), the port closes itself. Bytes that arrived before are still handed
// out: isOpen() stays true until they have been read, then turns false. A
// later open() works as usual.
class CPolledSerialPort : public QObject
{
public:
    // How the line runs.
    struct Settings
    {
        QString portName;
        qint32 baudRate = QSerialPort::Baud9600;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
        QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
    };

    explicit CPolledSerialPort(QObject *parent = nullptr);
    ~CPolledSerialPort() override;

    // Opens the named port with these settings; false when the device cannot
    // be opened or does not take a setting. An open port is closed first.
    bool open(const Settings &settings, QIODevice::OpenMode mode);
    // Writes out what write() accepted (see above), closes the port and
    // discards bytes received but not read.
    void close();

    bool isOpen() const;
    // Bytes received and not yet read; 0 while closed.
    qint64 bytesAvailable() const;
    // Every byte received and not yet read, oldest first.
    QByteArray readAll();
    // Queues bytes for writing: their number, or -1 when the port is not open.
    qint64 write(const QByteArray &bytes);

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
    bool openDevice(const Settings &settings, QIODevice::OpenMode mode);
    void closeDevice();
    void writeOut(const QByteArray &unwritten);
    void collectReceived();
    void appendReceived(const QByteArray &bytes);
    void writePending();
    void handleError(QSerialPort::SerialPortError error);

    QThread m_ioThread;
    QSerialPort *m_device = nullptr; // lives on m_ioThread; used there only

    mutable QMutex m_receivedMutex; // guards m_received and m_stoppedReading
    QByteArray m_received;
    bool m_stoppedReading = false; // the receive limit was reached and the device left unread

    // Guards m_pending and every change of m_state, so that write() sees the
    // state and queues its bytes in one step: no byte is queued after a
    // close has taken what was pending.
    QMutex m_pendingMutex;
    QByteArray m_pending; // queued by write(), not yet given to the device
    // Read without the lock by isOpen(), collectReceived() and writePending().
    std::atomic<State> m_state {State::Closed};
};

#endif // CPOLLEDSERIALPORT_H
