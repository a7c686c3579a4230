// SPDX-License-Identifier: MIT
#ifndef CPTYDEVICE_H
#define CPTYDEVICE_H

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair that plays a serial device: the host opens
// portName() like any serial port, and whoever owns this object is the device
// on the other end.
//
// The slave side is put into raw mode at once and kept open by this object,
// so bytes written before the host opens the port are neither echoed nor
// mangled, and the device side keeps working while the host has it closed.
//
// Not thread-safe: one thread plays the device. POSIX only (tests and tools).
class CPtyDevice
{
public:
    CPtyDevice();
    ~CPtyDevice();

    CPtyDevice(const CPtyDevice &) = delete;
    CPtyDevice &operator=(const CPtyDevice &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString errorString() const { return m_error; }
    QString portName() const { return m_portName; }
    int masterFd() const { return m_master; }

    // Writes all bytes, waiting while the line is full; false when they could
    // not all be written within timeoutMs.
    bool write(const QByteArray &bytes, int timeoutMs = 5000);
    // Writes what the line takes within timeoutMs: the number of bytes written.
    qint64 writeSome(const QByteArray &bytes, int timeoutMs);
    // Drops what was written to the line and not yet read by the host.
    void discardUnread();
    // Whatever the host has sent, waiting up to timeoutMs for the first byte.
    QByteArray read(int timeoutMs);
    // The same, the wait in microseconds, for a device that keeps time.
    QByteArray readWithinUs(qint64 timeoutUs);
    // Exactly count bytes, or fewer when timeoutMs passes first.
    QByteArray readExactly(int count, int timeoutMs);

    // The device goes away: both ends of the device side are closed.
    void unplug();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_portName;
    QString m_error;
};

#endif // CPTYDEVICE_H
