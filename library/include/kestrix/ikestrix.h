// SPDX-License-Identifier: MIT
#ifndef IKESTRIX_H
#define IKESTRIX_H

#include <kestrix/kestrix_global.h>
#include <kestrix/membercallback.h>
#include <kestrix/scomframe.h>

#include <QByteArray>
#include <QObject>
#include <QString>

/// \file
/// IKestrix, the host's view of a tool.

/// The host's view of a serial port tool. The host calls the operations on its
/// own thread; the tool's workers emit the signals on theirs, so receivers in
/// the host's thread get them through queued connections.
///
/// The operations keep this order: hosts built against it call them through
/// the virtual table.
class KESTRIX_EXPORT IKestrix : public QObject
{
    Q_OBJECT

public:
    /// The interface part of a tool; hosts get tools from SerialPortCreate.
    IKestrix();
    /// Hosts hand tools back to SerialPortDelete rather than deleting them.
    ~IKestrix() override;

    /// Closes the port, first writing out what the port still holds, empties
    /// both buffers and sets both counts back to 0 (clearAll).
    virtual void closePort() = 0;
    /// Opens portName (COM3, /dev/ttyUSB0) at baudRate, decimal text, with 8
    /// data bits, no parity, one stop bit and no flow control; an open port
    /// is closed first. True when the port is open.
    virtual bool openPort(const QString &portName, const QString &baudRate) = 0;
    /// True from a successful openPort to the next closePort.
    virtual bool isOpened() = 0;
    /// The bytes in the receive buffer, which neither the host nor the frame
    /// scanner has taken yet.
    virtual int receivedSize() = 0;
    /// A copy of the receive buffer; nothing is taken.
    virtual QByteArray receivedData() = 0;
    /// Removes the first count bytes of the receive buffer and stores the
    /// first of them at out. False, with nothing changed, when fewer are
    /// buffered; a count of 0 or less stores a zero byte and removes nothing.
    virtual bool takeByte(char *out, int count) = 0;
    /// Moves the first count bytes of the receive buffer into out. False,
    /// with nothing changed, when fewer are buffered.
    virtual bool takeBytes(QByteArray &out, int count) = 0;
    /// Empties both buffers and sets the frame and send counts to 0. True.
    virtual bool clearAll() = 0;
    /// Empties both buffers; the counts stay. True.
    virtual bool clearBuffers() = 0;
    /// Sends the count bytes at data as sendByteArray does (no bytes for a
    /// null data or a count of 0 or less).
    virtual bool sendBytes(int count, const char *data) = 0;
    /// Queues data for the write pump as one send: counts it and emits
    /// sendNum, then CallBackPullData. False, with nothing queued, while the
    /// port is closed.
    virtual bool sendByteArray(const QByteArray &data) = 0;
    /// Swaps the bytes of every 16-bit field, from wire order to host order
    /// or back. Null is ignored. True.
    virtual bool swapFrame(SComFrame *frame) = 0;
    /// Swaps the two bytes of *word. Null is ignored. True.
    virtual bool swapWord(quint16 *word) = 0;
    /// Sends a copy of *frame, whose fields are in host order, with header,
    /// length, its complement and checksum filled in, in wire order, as one
    /// send (sendByteArray). False for null or while the port is closed.
    virtual bool sendFrame(const SComFrame *frame) = 0;

    /// Called once per good frame received, on the tool's frame scanner thread.
    /// The host binds it before opening the port and leaves it alone after.
    MemberCallback<SComFrame> m_frameCallBack;

signals:
    /// The read pump moved bytes from the port into the receive buffer;
    /// sendShowData and recvData follow.
    void comRecive();
    /// size bytes were just read from the port.
    void recvData(int size);
    /// The port wrote size more bytes to its driver since the last report: a send
    /// may be reported in several pieces, and bytes the port never wrote are
    /// never counted. Emitted by the write pump, and by closePort and an
    /// openPort on an open port on the caller's thread for what they wrote
    /// out before returning: a slot connected directly must not close or
    /// open the port.
    void sendData(int size);
    /// A send was queued; num counts the sends since the last clearAll.
    void sendNum(int num);
    /// A good frame arrived; num counts the good frames since the last
    /// clearAll. Emitted before the frame callback is called.
    void recvNum(int num);
    /// The bytes just read from the port.
    void sendShowData(QByteArray m_data);
    /// The bytes of the send just queued.
    void CallBackPullData(QByteArray m_data);
};

#endif // IKESTRIX_H
