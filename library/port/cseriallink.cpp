// SPDX-License-Identifier: MIT
#include "port/cseriallink.h"

#include "port/cseriallinecontrol.h"
#include "port/portline.h"

#include <QDeadlineTimer>
#include <QThread>

CSerialLink::CSerialLink(SEvents events)
    : m_events(std::move(events))
{
    m_device.setReadBufferSize(ReadAheadLimit);
    QObject::connect(&m_device, &QSerialPort::readyRead, &m_device, [this] { m_events.readyRead(); });
    QObject::connect(&m_device, &QSerialPort::bytesWritten, &m_device, [this] { m_events.wrote(); });
    QObject::connect(&m_device, &QSerialPort::errorOccurred, &m_device,
                     [this](QSerialPort::SerialPortError error) { handleError(error); });
    m_linePoll.setInterval(ControlLinesPollMs);
    QObject::connect(&m_linePoll, &QTimer::timeout, &m_device, [this] { pollControlLines(); });
}

CSerialLink::~CSerialLink()
{
    close();
}

bool CSerialLink::open(const SPortSettings &settings, QIODevice::OpenMode mode, QString *why)
{
    why->clear();
    // Opened at 8N1 without flow control, which every port takes, and set to
    // the line asked for once open: a framing QSerialPort or the driver does
    // not take is then refused by name, not as a port that would not open.
    m_device.setPortName(settings.portName);
    m_device.setBaudRate(settings.baudRate);
    m_device.setDataBits(QSerialPort::Data8);
    m_device.setParity(QSerialPort::NoParity);
    m_device.setStopBits(QSerialPort::OneStop);
    m_device.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_device.open(mode))
        return false;
    m_line = std::make_unique<CSerialLineControl>(m_device);
    // QSerialPort's own lock (a lock file) keeps out only programs that look
    // for it; a terminal program holding the port would share its bytes. A
    // driver may accept a rate or a framing it cannot make and keep the old
    // one: every byte would then be garbled, and the host's pacing wrong.
    if (!PortLine::lock(m_device.handle())) {
        *why = QStringLiteral("the port is in use by another program");
        close();
        return false;
    }
    if (!m_line->apply(settings.baudRate, settings.line, why)) {
        close();
        return false;
    }
    startWatchingLines();
    return true;
}

void CSerialLink::close()
{
    m_linePoll.stop();
    m_line.reset();
    if (!m_device.isOpen())
        return;
    PortLine::unlock(m_device.handle());
    m_device.close();
}

qint64 CSerialLink::give(const QByteArray &bytes)
{
    return qMax<qint64>(0, m_device.write(bytes));
}

bool CSerialLink::drain(qint64 stallMs)
{
    QDeadlineTimer stall(stallMs);
    qint64 leftBefore = -1;
    for (;;) {
        const qint64 inDriver = PortLine::unsentBytes(m_device.handle());
        const qint64 left = m_device.bytesToWrite() + qMax<qint64>(0, inDriver);
        if (left == 0)
            return true;
        if (left != leftBefore) {
            leftBefore = left;
            stall.setRemainingTime(stallMs);
        } else if (stall.hasExpired()) {
            return false;
        }
        if (m_device.bytesToWrite() > 0)
            m_device.waitForBytesWritten(static_cast<int>(qMin<qint64>(stall.remainingTime(), 10)));
        else
            QThread::msleep(1); // the driver's queue, which has no signal to wait on
        m_events.wrote();
    }
}

bool CSerialLink::canSendBreak(QString *why)
{
    // A port that ignores a break is named before anything waits for it.
    if (PortLine::ignoresBreak(m_device.handle())) {
        *why = PortLine::breakIgnored();
        return false;
    }
    return true;
}

void CSerialLink::startWatchingLines()
{
    // A line without control lines (a pseudo-terminal) is not looked at.
    QString unused;
    if (m_line->readLines(&m_lastLines, &unused))
        m_linePoll.start();
}

void CSerialLink::pollControlLines()
{
    int lines = 0;
    QString unused;
    if (!m_line || !m_line->readLines(&lines, &unused))
        return;
    const bool inputsChanged = ((lines ^ m_lastLines) & IKestrixLine::InputLines) != 0;
    m_lastLines = lines;
    if (inputsChanged)
        m_events.linesChanged(lines);
}

void CSerialLink::handleError(QSerialPort::SerialPortError error)
{
    // A read that fails or finds the end of the line means the device is
    // gone. Left open, the port would keep reporting the same condition on
    // every turn of the event loop.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (m_device.isOpen())
        m_events.lost(QStringLiteral("the device went away"));
}
