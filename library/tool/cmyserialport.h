// SPDX-License-Identifier: MIT
#ifndef CMYSERIALPORT_H
#define CMYSERIALPORT_H

#include "tool/cframescanner.h"
#include "tool/clinesignals.h"

#include "common/cbytequeue.h"
#include <kestrix/ikestrix.h>
#include <kestrix/ikestrixline.h>
#include <kestrix/ikestrixreceivelimit.h>

#include <QByteArray>
#include <QMutex>

#include <atomic>

class CPolledSerialPort;
class QMyThread;

// The serial port tool: one port, a receive and a send buffer, and three
// polling workers that run from construction to destruction.
//
// - Read pump: moves every byte the port has received into the receive
//   buffer and reports it (comRecive, sendShowData, recvData).
// - Write pump: hands the port what it can take from the front of the send
//   buffer, and reports what the port wrote to the driver since its last
//   pass (sendData); what the port did not take stays for the next pass. A
//   send may so be reported in several pieces, and sendData never counts a
//   byte before the operating system has it.
// - Frame scanner: takes bytes off the receive buffer, finds 24-byte frames,
//   counts the good ones (recvNum) and hands each to m_frameCallBack. In a
//   tool of this very class it scans the buffer in place, a lock a piece of
//   up to 64 KiB, and hands on the piece's frames once the lock is released;
//   in a class derived from it, it steps through the virtual operations
//   (receivedSize, takeBytes, swapFrame), a take per header byte and per
//   frame body, which the derived class may have made its own.
//
// closePort, openPort and the destructor close the port, which writes out
// what it holds while the line keeps taking it, and report what that wrote
// (sendData, on the caller's thread) before they return. What the port never
// wrote is never reported.
//
// The host calls the operations on its own thread. m_recvMutex guards the
// receive buffer (read pump, scanner, take and clear operations; receivedSize
// reads the size the buffer published under it), m_sendMutex the send buffer
// (write pump, sendByteArray, clear operations). Neither is held while the
// other is taken, while a signal is emitted or while the frame callback runs.
// m_reportMutex guards no data: it is held across taking the port's written
// count and emitting it, so that a report that the write pump has begun ends
// before closePort's own. A slot connected directly to sendData must
// therefore not close or reopen the port.
//
// Lock order: the port's own locks come after these. The read pump holds
// m_recvMutex across the port's readAll; the write pump holds m_sendMutex
// across the port's write, and closePort and openPort hold it across the
// port's close (which writes out what the port holds, for as long as the
// line takes bytes and up to about two seconds after it stops, and so holds
// up a sendByteArray meanwhile). The port's I/O thread takes none of them.
//
// The line's extension, IKestrixLine, asked for with qobject_cast: its
// settings are the host thread's (m_lineSettings, m_lineError), applied by
// openPort and, while open, by setLineSettings; the port reads each change
// back. Its signal comes from m_lineSignals, on the port's I/O thread.
//
// The read pump keeps the bound of IKestrixReceiveLimit, the other extension:
// while the receive buffer, or what the host's consumer has not taken in,
// reaches the limit, it leaves the line's bytes in the port, so that a device
// faster than the scanner or the host is held back by the line instead of
// filling memory.
class CMySerialPort : public IKestrix, public IKestrixLine, public IKestrixReceiveLimit
{
    Q_OBJECT
    Q_INTERFACES(IKestrixLine IKestrixReceiveLimit)

public:
    CMySerialPort();
    ~CMySerialPort() override;

    void closePort() override;
    bool openPort(const QString &portName, const QString &baudRate) override;
    bool isOpened() override;
    int receivedSize() override;
    QByteArray receivedData() override;
    bool takeByte(char *out, int count) override;
    bool takeBytes(QByteArray &out, int count) override;
    bool clearAll() override;
    bool clearBuffers() override;
    bool sendBytes(int count, const char *data) override;
    bool sendByteArray(const QByteArray &data) override;
    bool swapFrame(SComFrame *frame) override;
    bool swapWord(quint16 *word) override;
    bool sendFrame(const SComFrame *frame) override;

    bool setLineSettings(const SLineSettings &settings) override;
    SLineSettings lineSettings() override;
    bool setControlLine(ControlLine line, bool on) override;
    bool controlLines(int *lines) override;
    bool sendBreak(int milliseconds) override;
    QString lineError() override;
    QObject *lineSignals() override;

    void setReceiveLimit(qint64 bytes) override;
    qint64 receiveLimit() override;
    void setReceiveConsumer(IKestrixReceiveConsumer *consumer) override;

    // Bytes the port has read off the line that the read pump has not moved
    // into the receive buffer yet. Takes the port's receive lock only, never
    // m_recvMutex: safe from any thread, at any time.
    qint64 portBacklog() const;

protected:
    // Stops the three workers and waits for them. The workers call
    // receivedSize, takeBytes and swapFrame through the virtual table, so a
    // class derived from this one that overrides them calls stopWorkers()
    // first thing in its destructor: its own members are gone by the time
    // this class's destructor would stop them.
    void stopWorkers();

private:
    // Worker iterations.
    void readPump();
    void writePump();
    void scanLoop();
    // The scanner over the receive buffer in place, a lock a piece, for a
    // tool that is this class itself.
    void scanInPlace();
    // One step of the frame scanner through the virtual table, for a derived
    // tool; false when it took nothing.
    bool scanStep();
    // Counts a good frame, reports it (recvNum) and hands it on.
    void frameFound(const SComFrame &frame);

    // True when the receive buffer or the host's consumer is at the limit:
    // the read pump leaves the line's bytes in the port. Tells the consumer
    // when that begins and ends. Read pump only.
    bool holdsLine();
    void setLineHeld(bool held);

    // Emits sendData with what the port wrote since the last report.
    void reportWritten();
    void emptyBuffers();
    static void stopWorker(QMyThread *worker);

    std::atomic<int> m_recvFrameNum {0}; // counted on the scanner thread, reset by clearAll
    std::atomic<int> m_sendNum {0}; // counted by sendByteArray, reset by clearAll
    std::atomic<qint64> m_receiveLimit {DefaultReceiveLimit};
    std::atomic<IKestrixReceiveConsumer *> m_consumer {nullptr};
    bool m_lineHeld = false; // read pump only: the consumer was told the line is held
    // Set in construction, left alone until destruction.
    QMyThread *m_readThread = nullptr;
    QMyThread *m_writeThread = nullptr;
    QMyThread *m_scanThread = nullptr;
    CPolledSerialPort *m_port = nullptr; // safe from every thread (see its class)
    CByteQueue m_recvBuffer; // guarded by m_recvMutex; sizeNow() without it
    CByteQueue m_sendBuffer; // guarded by m_sendMutex
    bool m_opened = false; // host thread only: openPort, closePort, isOpened
    CFrameScanner m_scanner; // scanner thread only; its state survives close and clear
    QVector<SComFrame> m_piece; // scanner thread only: the frames of a piece, until handed on
    QMutex m_sendMutex;
    QMutex m_recvMutex;
    QMutex m_reportMutex; // see the class comment
    // Host thread only: the settings openPort applies (and the open line
    // runs at), and why the last line operation failed.
    SLineSettings m_lineSettings;
    QString m_lineError;
    CLineSignals m_lineSignals; // emitted on the port's I/O thread
};

#endif // CMYSERIALPORT_H
