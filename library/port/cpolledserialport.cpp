// SPDX-License-Identifier: MIT
#include "port/cpolledserialport.h"

#include "common/threadannotations.h"
#include "port/portline.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

#include <memory>

namespace {

// Closing writes out what the port holds for as long as the line keeps taking
// it, and gives up once it has taken nothing for this long: a device that
// takes nothing must not hold the host up.
constexpr qint64 WriteOutStallMs = 2000;

// QSerialPort reports a piece written (bytesWritten) only when the line can
// take more; a line that is full may hold that report back for long. While
// it holds bytes, the port counts what left QSerialPort this often instead.
constexpr int WriteCountIntervalMs = 10;

} // namespace

CPolledSerialPort::CPolledSerialPort(QObject *parent)
    : QObject(parent)
{
    // Owned here until the constructor can no longer fail for want of memory.
    auto device = std::make_unique<QSerialPort>();
    m_clock.start();
    m_ioThread.setObjectName(QStringLiteral("kestrix-port-io"));
    device->setReadBufferSize(DeviceReadChunk);

    // The context object, the device, makes these run on the I/O thread.
    connect(device.get(), &QSerialPort::readyRead, device.get(), [this] { collectReceived(); });
    connect(device.get(), &QSerialPort::errorOccurred, device.get(),
            [this](QSerialPort::SerialPortError error) { handleError(error); });
    connect(device.get(), &QSerialPort::bytesWritten, device.get(), [this] { countDeviceWrites(); });
    // A child of the device, so that it moves to the I/O thread with it.
    m_writeCount = new QTimer(device.get());
    m_writeCount->setInterval(WriteCountIntervalMs);
    connect(m_writeCount, &QTimer::timeout, device.get(), [this] { countDeviceWrites(); });

    device->moveToThread(&m_ioThread);
    m_device = device.release();
}

CPolledSerialPort::~CPolledSerialPort()
{
    runOnIoThread([this] {
        closeDevice();
        delete m_device;
        m_device = nullptr;
    });
    m_ioThread.quit();
    m_ioThread.wait();
}

bool CPolledSerialPort::open(const Settings &settings, QIODevice::OpenMode mode)
{
    if (!startIoThread())
        return false;
    bool opened = false;
    runOnIoThread([&] { opened = openDevice(settings, mode); });
    return opened;
}

void CPolledSerialPort::close()
{
    runOnIoThread([this] { closeDevice(); });
}

bool CPolledSerialPort::isOpen() const
{
    switch (m_state.load()) {
    case State::Open:
        return true;
    case State::Closed:
        return false;
    case State::Lost:
        break;
    }
    // The device is gone, but what it sent before is still to be read.
    QMutexLocker locker(&m_receivedMutex);
    return !m_received.isEmpty();
}

qint64 CPolledSerialPort::bytesAvailable() const
{
    QMutexLocker locker(&m_receivedMutex);
    return m_received.size();
}

QByteArray CPolledSerialPort::readAll()
{
    QByteArray bytes;
    bool resume = false;
    {
        QMutexLocker locker(&m_receivedMutex);
        bytes.swap(m_received);
        resume = m_stoppedReading;
        m_stoppedReading = false;
    }
    if (resume)
        postCollectReceived();
    return bytes;
}

void CPolledSerialPort::postCollectReceived()
{
    QMetaObject::invokeMethod(
        m_device, [this] { collectReceived(); }, Qt::QueuedConnection);
}

qint64 CPolledSerialPort::write(const char *data, qint64 size)
{
    bool wakeIoThread = false;
    qint64 taken = 0;
    {
        QMutexLocker locker(&m_pendingMutex);
        if (m_state.load() != State::Open)
            return -1;
        if (size <= 0)
            return 0;
        taken = m_window.take(size, m_clock.elapsed());
        if (taken == 0)
            return 0;
        // One wake-up serves every write queued before the I/O thread gets to it.
        wakeIoThread = m_pending.isEmpty();
        m_pending.append(data, static_cast<int>(taken));
    }
    if (wakeIoThread)
        postWritePending();
    return taken;
}

qint64 CPolledSerialPort::takeWritten()
{
    QMutexLocker locker(&m_pendingMutex);
    const qint64 written = m_unreportedWritten;
    m_unreportedWritten = 0;
    return written;
}

void CPolledSerialPort::postWritePending()
{
    QMetaObject::invokeMethod(
        m_device, [this] { writePending(); }, Qt::QueuedConnection);
}

bool CPolledSerialPort::startIoThread()
{
    // Without an application object Qt runs no event loop in any thread, and
    // work handed to the I/O thread would never be done.
    if (!QCoreApplication::instance())
        return false;
    if (!m_ioThread.isRunning())
        m_ioThread.start();
    return true;
}

void CPolledSerialPort::runOnIoThread(const std::function<void()> &work)
{
    // Until the first open there is no I/O thread, and the device is closed
    // and unused: the caller may do the work itself.
    if (QThread::currentThread() == &m_ioThread || !m_ioThread.isRunning()) {
        work();
        return;
    }
    ThreadAnnotations::publish(&work);
    QMetaObject::invokeMethod(
        m_device,
        [&work] {
            ThreadAnnotations::consume(&work);
            work();
            ThreadAnnotations::publish(&work);
        },
        Qt::BlockingQueuedConnection);
    ThreadAnnotations::consume(&work);
}

bool CPolledSerialPort::openDevice(const Settings &settings, QIODevice::OpenMode mode)
{
    closeDevice();

    m_device->setPortName(settings.portName);
    m_device->setBaudRate(settings.baudRate);
    m_device->setDataBits(settings.dataBits);
    m_device->setParity(settings.parity);
    m_device->setStopBits(settings.stopBits);
    m_device->setFlowControl(settings.flowControl);
    if (!m_device->open(mode))
        return false;
    if (!claimLine(settings)) {
        releaseDevice();
        return false;
    }
    m_givenToDevice = 0;
    m_deviceWrote = 0;

    QMutexLocker locker(&m_pendingMutex);
    m_window.restart(settings.baudRate);
    m_state = State::Open;
    return true;
}

bool CPolledSerialPort::claimLine(const Settings &settings)
{
    // QSerialPort's own lock (a lock file) keeps out only programs that look
    // for it; a terminal program holding the port would share its bytes. A
    // driver may accept a rate it cannot make and keep the old one: every
    // byte would then be garbled, and the host's pacing wrong.
    return PortLine::claim(m_device->handle(), settings.baudRate) == PortLine::Claim::Taken;
}

void CPolledSerialPort::closeDevice()
{
    QByteArray unwritten;
    bool wasOpen = false;
    {
        QMutexLocker locker(&m_pendingMutex);
        wasOpen = m_state == State::Open;
        m_state = State::Closed;
        unwritten.swap(m_pending);
    }
    if (wasOpen)
        writeOut(unwritten);
    {
        // What the line did not take in time goes with the device, unreported.
        QMutexLocker locker(&m_pendingMutex);
        m_window.discardAll();
    }
    if (m_device->isOpen())
        releaseDevice();
    QMutexLocker locker(&m_receivedMutex);
    m_received.clear();
    m_stoppedReading = false;
}

void CPolledSerialPort::releaseDevice()
{
    m_writeCount->stop();
    PortLine::unlock(m_device->handle());
    m_device->close();
}

void CPolledSerialPort::writeOut(const QByteArray &unwritten)
{
    // QSerialPort writes from its event loop, a piece at a time; close()
    // would drop what it still holds.
    giveToDevice(unwritten);
    countDeviceWrites();
    QDeadlineTimer stall(WriteOutStallMs);
    while (m_device->bytesToWrite() > 0) {
        const qint64 wroteBefore = m_deviceWrote;
        // False on a timeout or an error.
        const bool wrote = m_device->waitForBytesWritten(static_cast<int>(stall.remainingTime()));
        countDeviceWrites();
        if (m_deviceWrote > wroteBefore)
            stall.setRemainingTime(WriteOutStallMs);
        else if (!wrote || stall.hasExpired())
            break; // the line takes nothing more
    }
}

void CPolledSerialPort::giveToDevice(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const qint64 given = qMax<qint64>(0, m_device->write(bytes));
    m_givenToDevice += given;
    if (given > 0 && !m_writeCount->isActive())
        m_writeCount->start();
    if (given < bytes.size()) {
        // Refused (the device is gone): never written.
        QMutexLocker locker(&m_pendingMutex);
        m_window.discard(bytes.size() - given);
    }
    countDeviceWrites();
}

void CPolledSerialPort::countDeviceWrites()
{
    // What QSerialPort no longer holds of what it was given has reached the
    // driver: its own bytesWritten comes later, and not at all for the last
    // piece before a close.
    if (!m_device->isOpen()) {
        m_writeCount->stop();
        return;
    }
    const qint64 wrote = m_givenToDevice - m_device->bytesToWrite();
    if (wrote == m_givenToDevice)
        m_writeCount->stop(); // everything given is on its way
    if (wrote <= m_deviceWrote)
        return;
    const qint64 fresh = wrote - m_deviceWrote;
    m_deviceWrote = wrote;
    QMutexLocker locker(&m_pendingMutex);
    m_unreportedWritten += fresh;
    m_window.written(fresh, m_clock.elapsed());
}

void CPolledSerialPort::collectReceived()
{
    if (m_state.load() != State::Open)
        return;
    {
        QMutexLocker locker(&m_receivedMutex);
        if (m_received.size() >= ReceiveLimit) {
            // readAll() asks again once the reader has caught up.
            m_stoppedReading = true;
            return;
        }
    }
    appendReceived(m_device->readAll());
}

void CPolledSerialPort::appendReceived(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    QMutexLocker locker(&m_receivedMutex);
    m_received.append(bytes);
}

void CPolledSerialPort::writePending()
{
    QByteArray bytes;
    {
        QMutexLocker locker(&m_pendingMutex);
        bytes.swap(m_pending);
        if (m_state.load() != State::Open)
            return;
    }
    giveToDevice(bytes);
}

void CPolledSerialPort::handleError(QSerialPort::SerialPortError error)
{
    // A read that fails or finds the end of the line means the device is gone
    // (a pseudo-terminal whose other end closed reports a read error, an
    // unplugged USB adapter a resource error). Left open, the port would keep
    // reporting the same condition on every turn of the event loop.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (m_state.load() != State::Open)
        return;

    // Whatever came before the loss is still handed out, over the limit or not.
    appendReceived(m_device->readAll());
    countDeviceWrites();
    {
        // What the device never took is not written.
        QMutexLocker locker(&m_pendingMutex);
        m_state = State::Lost;
        m_pending.clear();
        m_window.discardAll();
    }
    releaseDevice();
}
