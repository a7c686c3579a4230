// SPDX-License-Identifier: MIT
#include "port/cpolledserialport.h"

#include "common/threadannotations.h"
#include "port/cseriallinecontrol.h"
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
    m_linePoll = new QTimer(device.get());
    m_linePoll->setInterval(ControlLinesPollMs);
    connect(m_linePoll, &QTimer::timeout, device.get(), [this] { pollControlLines(); });
    m_breakEnd = new QTimer(device.get());
    m_breakEnd->setSingleShot(true);
    m_breakEnd->setTimerType(Qt::PreciseTimer);
    connect(m_breakEnd, &QTimer::timeout, device.get(), [this] { endBreak(); });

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

bool CPolledSerialPort::open(const Settings &settings, QIODevice::OpenMode mode, QString *lineRefusal)
{
    QString refusal;
    bool opened = false;
    if (startIoThread())
        runOnIoThread([&] { opened = openDevice(settings, mode, &refusal); });
    if (lineRefusal)
        *lineRefusal = refusal;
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

bool CPolledSerialPort::openDevice(const Settings &settings, QIODevice::OpenMode mode, QString *lineRefusal)
{
    closeDevice();

    // Opened at 8N1 without flow control, which every port takes, and set to
    // the line asked for once open: a framing QSerialPort or the driver does
    // not take is then refused by name, not as a port that would not open.
    m_device->setPortName(settings.portName);
    m_device->setBaudRate(settings.baudRate);
    m_device->setDataBits(QSerialPort::Data8);
    m_device->setParity(QSerialPort::NoParity);
    m_device->setStopBits(QSerialPort::OneStop);
    m_device->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_device->open(mode))
        return false;
    m_line = std::make_unique<CSerialLineControl>(*m_device);
    if (!claimLine(settings, lineRefusal)) {
        releaseDevice();
        return false;
    }
    m_lineSettings = settings.line;
    m_givenToDevice = 0;
    m_deviceWrote = 0;
    startWatchingLines();

    QMutexLocker locker(&m_pendingMutex);
    m_window.restart(settings.baudRate);
    m_state = State::Open;
    return true;
}

bool CPolledSerialPort::claimLine(const Settings &settings, QString *lineRefusal)
{
    // QSerialPort's own lock (a lock file) keeps out only programs that look
    // for it; a terminal program holding the port would share its bytes. A
    // driver may accept a rate or a framing it cannot make and keep the old
    // one: every byte would then be garbled, and the host's pacing wrong.
    if (!PortLine::lock(m_device->handle()))
        return false;
    return m_line->apply(settings.baudRate, settings.line, lineRefusal);
}

QString CPolledSerialPort::whyLineClosed() const
{
    if (m_state.load() == State::Open && m_line)
        return QString();
    return QStringLiteral("the port is not open");
}

bool CPolledSerialPort::applyLine(const SLineSettings &settings, QString *why)
{
    bool applied = false;
    runOnIoThread([&] { applied = applyLineNow(settings, why); });
    return applied;
}

bool CPolledSerialPort::applyLineNow(const SLineSettings &settings, QString *why)
{
    *why = whyLineClosed();
    if (!why->isEmpty())
        return false;
    if (m_line->apply(m_device->baudRate(), settings, why)) {
        m_lineSettings = settings;
        return true;
    }
    // The line runs as it did: what the driver took of the refused
    // settings is undone.
    QString unused;
    m_line->apply(m_device->baudRate(), m_lineSettings, &unused);
    return false;
}

bool CPolledSerialPort::setControlLine(IKestrixLine::ControlLine line, bool on, QString *why)
{
    bool set = false;
    runOnIoThread([&] {
        *why = whyLineClosed();
        set = why->isEmpty() && m_line->setOutput(line, on, why);
    });
    return set;
}

bool CPolledSerialPort::controlLines(int *lines, QString *why)
{
    bool read = false;
    runOnIoThread([&] {
        *why = whyLineClosed();
        read = why->isEmpty() && m_line->readLines(lines, why);
    });
    return read;
}

bool CPolledSerialPort::sendBreak(int milliseconds, QString *why)
{
    bool begun = false;
    runOnIoThread([&] { begun = beginBreak(milliseconds, why); });
    return begun;
}

void CPolledSerialPort::setControlLinesObserver(std::function<void(int)> observer)
{
    m_linesChanged = std::move(observer);
}

bool CPolledSerialPort::beginBreak(int milliseconds, QString *why)
{
    *why = whyLineClosed();
    if (!why->isEmpty())
        return false;
    if (m_breakOn) {
        *why = QStringLiteral("a break is being sent already");
        return false;
    }
    // A port that ignores a break is named before anything waits for it.
    if (PortLine::ignoresBreak(m_device->handle())) {
        *why = PortLine::breakIgnored();
        return false;
    }
    // What was sent before the break goes out before it, and the wait for it
    // is bounded here: the driver's own wait, under flow control that holds
    // the line, would last until the device lets go.
    if (!drainLine()) {
        *why = QStringLiteral("the line did not take what was sent before the break within %1 s")
                   .arg(BreakDrainStallMs / 1000);
        return false;
    }
    if (!m_line->setBreak(true, why))
        return false;
    m_breakOn = true;
    m_breakEnd->start(milliseconds);
    return true;
}

void CPolledSerialPort::endBreak()
{
    if (!m_breakOn)
        return;
    m_breakEnd->stop();
    m_breakOn = false;
    QString unused;
    if (m_line && m_device->isOpen())
        m_line->setBreak(false, &unused);
    // What was written during the break goes out now.
    writePending();
}

bool CPolledSerialPort::drainLine()
{
    countDeviceWrites();
    QDeadlineTimer stall(BreakDrainStallMs);
    qint64 leftBefore = -1;
    for (;;) {
        const qint64 inDriver = PortLine::unsentBytes(m_device->handle());
        const qint64 left = m_device->bytesToWrite() + qMax<qint64>(0, inDriver);
        if (left == 0)
            return true;
        if (left != leftBefore) {
            leftBefore = left;
            stall.setRemainingTime(BreakDrainStallMs);
        } else if (stall.hasExpired()) {
            return false;
        }
        if (m_device->bytesToWrite() > 0)
            m_device->waitForBytesWritten(static_cast<int>(qMin<qint64>(stall.remainingTime(), 10)));
        else
            QThread::msleep(1); // the driver's queue, which has no signal to wait on
        countDeviceWrites();
    }
}

void CPolledSerialPort::startWatchingLines()
{
    // A line without control lines (a pseudo-terminal) is not looked at.
    QString unused;
    if (m_line->readLines(&m_lastLines, &unused))
        m_linePoll->start();
}

void CPolledSerialPort::pollControlLines()
{
    int lines = 0;
    QString unused;
    if (!m_line || !m_line->readLines(&lines, &unused))
        return;
    const bool inputsChanged = ((lines ^ m_lastLines) & IKestrixLine::InputLines) != 0;
    m_lastLines = lines;
    if (inputsChanged && m_linesChanged)
        m_linesChanged(lines);
}

void CPolledSerialPort::closeDevice()
{
    // What waits for the break's end is written out with the rest.
    if (m_breakOn) {
        m_breakEnd->stop();
        m_breakOn = false;
        QString unused;
        m_line->setBreak(false, &unused);
    }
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
    m_linePoll->stop();
    m_breakEnd->stop();
    m_breakOn = false;
    m_line.reset();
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
    // During a break the bytes wait; its end writes them.
    if (m_breakOn)
        return;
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
