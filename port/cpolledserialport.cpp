#include "port/cpolledserialport.h"

#include "common/threadannotations.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>

#include <memory>

namespace {

// Bytes kept unread before the port stops reading the device. Beyond them the
// bytes wait in QSerialPort's own buffer, which stops reading the line once it
// holds DeviceReadChunk; the line then holds the device back, as a full
// receive buffer does. About what the fastest line brings between two looks
// of a reader that polls every 10 ms: more would only be read ahead of a
// reader that holds the line back, and reach it late.
constexpr int ReceiveLimit = 1024 * 1024;
constexpr qint64 DeviceReadChunk = 1024 * 1024;

// Closing waits for the bytes still to be written as long as the line needs
// for them, plus a margin, but never longer than MaxWriteOutWaitMs: a device
// that takes nothing must not hold the host up.
constexpr qint64 MaxBitsPerByte = 12; // start, 8 data, parity, 2 stop bits
constexpr qint64 WriteOutMarginMs = 100;
constexpr qint64 MaxWriteOutWaitMs = 2000;

qint64 writeOutWaitMs(qint64 bytes, qint32 baudRate)
{
    if (baudRate <= 0)
        return MaxWriteOutWaitMs;
    const qint64 lineMs = bytes * MaxBitsPerByte * 1000 / baudRate;
    return qMin(lineMs + WriteOutMarginMs, MaxWriteOutWaitMs);
}

} // namespace

CPolledSerialPort::CPolledSerialPort(QObject *parent)
    : QObject(parent)
{
    // Owned here until the constructor can no longer fail for want of memory.
    auto device = std::make_unique<QSerialPort>();
    m_ioThread.setObjectName(QStringLiteral("kestrix-port-io"));
    device->setReadBufferSize(DeviceReadChunk);

    // The context object, the device, makes these run on the I/O thread.
    connect(device.get(), &QSerialPort::readyRead, device.get(), [this] { collectReceived(); });
    connect(device.get(), &QSerialPort::errorOccurred, device.get(),
            [this](QSerialPort::SerialPortError error) { handleError(error); });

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

qint64 CPolledSerialPort::write(const QByteArray &bytes)
{
    bool wakeIoThread = false;
    {
        QMutexLocker locker(&m_pendingMutex);
        if (m_state.load() != State::Open)
            return -1;
        if (bytes.isEmpty())
            return 0;
        // One wake-up serves every write queued before the I/O thread gets to it.
        wakeIoThread = m_pending.isEmpty();
        m_pending.append(bytes);
    }
    if (wakeIoThread)
        postWritePending();
    return bytes.size();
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

    QMutexLocker locker(&m_pendingMutex);
    m_state = State::Open;
    return true;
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
    if (m_device->isOpen())
        m_device->close();
    QMutexLocker locker(&m_receivedMutex);
    m_received.clear();
    m_stoppedReading = false;
}

void CPolledSerialPort::writeOut(const QByteArray &unwritten)
{
    // QSerialPort writes from its event loop, a piece at a time; close()
    // would drop what it still holds.
    if (!unwritten.isEmpty())
        m_device->write(unwritten);
    const qint64 bytes = m_device->bytesToWrite();
    if (bytes <= 0)
        return;
    QDeadlineTimer deadline(writeOutWaitMs(bytes, m_device->baudRate()));
    while (m_device->bytesToWrite() > 0 && !deadline.hasExpired()) {
        // False on a timeout or an error: the line takes nothing more.
        if (!m_device->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            break;
    }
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
    m_device->write(bytes);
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
    {
        QMutexLocker locker(&m_pendingMutex);
        m_state = State::Lost;
        m_pending.clear();
    }
    m_device->close();
}
