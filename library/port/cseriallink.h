// SPDX-License-Identifier: MIT
#ifndef CSERIALLINK_H
#define CSERIALLINK_H

#include "port/iportlink.h"

#include <QSerialPort>
#include <QTimer>

#include <memory>

// A port of this machine behind a CPolledSerialPort: QSerialPort, the
// driver's read-back of the line (CSerialLineControl), the advisory lock
// terminal programs take (PortLine), and a look at the input control lines
// every ControlLinesPollMs on a line that has them.
//
// The device is gone when a read fails or finds the end of the line (a
// pseudo-terminal whose other end closed reports a read error, an unplugged
// USB adapter a resource error).
//
// I/O thread only (see IPortLink).
class CSerialLink : public IPortLink
{
public:
    static constexpr int ControlLinesPollMs = 10;

    explicit CSerialLink(SEvents events);
    ~CSerialLink() override;

    bool open(const SPortSettings &settings, QIODevice::OpenMode mode, QString *why) override;
    void close() override;
    bool isOpen() const override { return m_device.isOpen(); }
    QByteArray readAll() override { return m_device.readAll(); }
    qint64 give(const QByteArray &bytes) override;
    qint64 unwritten() const override { return m_device.bytesToWrite(); }
    bool waitForWritten(int ms) override { return m_device.waitForBytesWritten(ms); }
    bool drain(qint64 stallMs) override;
    ILineControl &line() override { return *m_line; }
    qint32 baudRate() const override { return m_device.baudRate(); }
    bool canSendBreak(QString *why) override;

private:
    void startWatchingLines();
    void pollControlLines();
    void handleError(QSerialPort::SerialPortError error);

    SEvents m_events;
    QSerialPort m_device;
    std::unique_ptr<ILineControl> m_line; // while open
    QTimer m_linePoll;
    int m_lastLines = 0;
};

#endif // CSERIALLINK_H
