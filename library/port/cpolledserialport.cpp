// SPDX-License-Identifier: MIT
#include "port/cpolledserialport.h"

#include "common/threadannotations.h"
#include "port/cnetworklink.h"
#include "port/cseriallink.h"

#include <kestrixwire/networkportname.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>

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
    auto io = std::make_unique<QObject>();
    m_clock.start();
    m_ioThread.setObjectName(QStringLiteral("kestrix-port-io"));
    // Children of the I/O context, so that they move to the I/O thread with it.
    m_writeCount = new QTimer(io.get());
    m_writeCount->setInterval(WriteCountIntervalMs);
    connect(m_writeCount, &QTimer::timeout, io.get(), [this] { countDeviceWrites(); });
    m_breakEnd = new QTimer(io.get());
    m_breakEnd->setSingleShot(true);
    m_breakEnd->setTimerType(Qt::PreciseTimer);
    connect(m_breakEnd, &QTimer::timeout, io.get(), [this] { endBreak(); });

    io->moveToThread(&m_ioThread);
    m_io = io.release();
}

CPolledSerialPort::~CPolledSerialPort()
{
    runOnIoThread([this] {
        closeDevice();
        m_link.reset();
        delete m_io;
        m_io = nullptr;
    });
    m_ioThread.quit();
    m_ioThread.wait();
}

bool CPolledSerialPort::open(const Settings &settings, QIODevice::OpenMode mode, QString *why)
{
    QString reason;
    bool opened = false;
    if (startIoThread())
        runOnIoThread([&] { opened = openDevice(settings, mode, &reason); });
    if (why)
        *why = reason;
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
        m_io, [this] { collectReceived(); }, Qt::QueuedConnection);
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
        m_io, [this] { writePending(); }, Qt::QueuedConnection);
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

namespace {

// The end of a call on the I/O thread, which the calling thread waits for.
struct SCallEnd
{
    void finish()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ended.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [this] { return done; });
    }

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false; // guarded by mutex
};

} // namespace

void CPolledSerialPort::runOnIoThread(const std::function<void()> &work)
{
    // Until the first open there is no I/O thread, and the device is closed
    // and unused: the caller may do the work itself.
    if (QThread::currentThread() == &m_ioThread || !m_ioThread.isRunning()) {
        work();
        return;
    }
    // A queued call that this thread waits for. A blocking queued call
    // would hand the work back behind a semaphore and a reference count of
    // Qt's, which ThreadSanitizer does not see: it would take what the work
    // wrote, read here after it, for a race.
    const auto end = std::make_shared<SCallEnd>();
    // The wait ends too if Qt drops the call unrun (the I/O thread ended
    // first): once the last copy of this goes, wherever that is.
    std::shared_ptr<void> dropped(nullptr, [end](void *) { end->finish(); });
    ThreadAnnotations::publish(&work);
    QMetaObject::invokeMethod(
        m_io,
        [&work, end, dropped] {
            ThreadAnnotations::consume(&work);
            work();
            end->finish();
        },
        Qt::QueuedConnection);
    dropped.reset(); // the call holds the last copy
    end->wait();
}

std::unique_ptr<IPortLink> CPolledSerialPort::makeLink(const QString &portName, QString *why)
{
    IPortLink::SEvents events;
    events.readyRead = [this] { collectReceived(); };
    events.wrote = [this] { countDeviceWrites(); };
    events.writable = [this] { writePending(); };
    events.lost = [this](const QString &reason) { handleLoss(reason); };
    events.linesChanged = [this](int lines) {
        if (m_linesChanged)
            m_linesChanged(lines);
    };
    if (!SNetworkPortName::isNetworkName(portName))
        return std::make_unique<CSerialLink>(std::move(events));
    SNetworkPortName name;
    if (!SNetworkPortName::parse(portName, &name, why))
        return nullptr;
    return std::make_unique<CNetworkLink>(name, std::move(events));
}

bool CPolledSerialPort::openDevice(const Settings &settings, QIODevice::OpenMode mode, QString *why)
{
    closeDevice();
    // A fresh link for every opening: the last one may have been closed
    // from inside its own signal, and is let go here, outside it.
    m_link = makeLink(settings.portName, why);
    if (!m_link || !m_link->open(settings, mode, why))
        return false;
    m_lineSettings = settings.line;
    m_givenToDevice = 0;
    m_deviceWrote = 0;

    QMutexLocker locker(&m_pendingMutex);
    m_window.restart(settings.baudRate);
    m_state = State::Open;
    return true;
}

QString CPolledSerialPort::whyLineClosed() const
{
    if (m_state.load() == State::Open && m_link && m_link->isOpen())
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
    const qint32 baudRate = m_link->baudRate();
    if (m_link->line().apply(baudRate, settings, why)) {
        m_lineSettings = settings;
        return true;
    }
    // The line runs as it did: what the driver took of the refused
    // settings is undone.
    QString unused;
    if (m_link->isOpen())
        m_link->line().apply(baudRate, m_lineSettings, &unused);
    return false;
}

bool CPolledSerialPort::setControlLine(IKestrixLine::ControlLine line, bool on, QString *why)
{
    bool set = false;
    runOnIoThread([&] {
        *why = whyLineClosed();
        set = why->isEmpty() && m_link->line().setOutput(line, on, why);
    });
    return set;
}

bool CPolledSerialPort::controlLines(int *lines, QString *why)
{
    bool read = false;
    runOnIoThread([&] {
        *why = whyLineClosed();
        read = why->isEmpty() && m_link->line().readLines(lines, why);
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

void CPolledSerialPort::setLossObserver(std::function<void(const QString &)> observer)
{
    m_lost = std::move(observer);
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
    if (!m_link->canSendBreak(why))
        return false;
    // What was sent before the break goes out before it, and the wait for it
    // is bounded here: the driver's own wait, under flow control that holds
    // the line, would last until the device lets go.
    countDeviceWrites();
    const bool drained = m_link->drain(BreakDrainStallMs);
    countDeviceWrites();
    if (!drained) {
        *why = QStringLiteral("the line did not take what was sent before the break within %1 s")
                   .arg(BreakDrainStallMs / 1000);
        return false;
    }
    if (!m_link->line().setBreak(true, why))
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
    if (m_link && m_link->isOpen())
        m_link->line().setBreak(false, &unused);
    // What was written during the break goes out now.
    writePending();
}

void CPolledSerialPort::closeDevice()
{
    // What waits for the break's end is written out with the rest.
    if (m_breakOn) {
        m_breakEnd->stop();
        m_breakOn = false;
        QString unused;
        if (m_link && m_link->isOpen())
            m_link->line().setBreak(false, &unused);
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
    if (m_link && m_link->isOpen())
        releaseDevice();
    QMutexLocker locker(&m_receivedMutex);
    m_received.clear();
    m_stoppedReading = false;
}

void CPolledSerialPort::releaseDevice()
{
    m_writeCount->stop();
    m_breakEnd->stop();
    m_breakOn = false;
    if (m_link)
        m_link->close();
}

void CPolledSerialPort::writeOut(const QByteArray &unwritten)
{
    // The link writes from its event loop, a piece at a time; closing it
    // would drop what it still holds.
    giveToDevice(unwritten);
    countDeviceWrites();
    QDeadlineTimer stall(WriteOutStallMs);
    while (m_link && m_link->isOpen() && m_link->unwritten() > 0) {
        const qint64 wroteBefore = m_deviceWrote;
        // False on a timeout or an error.
        const bool wrote = m_link->waitForWritten(static_cast<int>(stall.remainingTime()));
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
    const qint64 given = m_link && m_link->isOpen() ? m_link->give(bytes) : 0;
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
    // What the link no longer holds of what it was given has reached the
    // driver: its own signal comes later, and not at all for the last piece
    // before a close.
    if (!m_link || !m_link->isOpen()) {
        m_writeCount->stop();
        return;
    }
    const qint64 wrote = m_givenToDevice - m_link->unwritten();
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
    appendReceived(m_link->readAll());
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
    // During a break the bytes wait; its end writes them. So they do while
    // the far end holds our sending back, until it lets go.
    if (m_breakOn || (m_link && m_link->holdsWrites()))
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

void CPolledSerialPort::handleLoss(const QString &why)
{
    if (m_state.load() != State::Open)
        return;

    // Whatever came before the loss is still handed out, over the limit or not.
    appendReceived(m_link->readAll());
    countDeviceWrites();
    {
        // What the device never took is not written.
        QMutexLocker locker(&m_pendingMutex);
        m_state = State::Lost;
        m_pending.clear();
        m_window.discardAll();
    }
    releaseDevice();
    if (m_lost)
        m_lost(why);
}
