// SPDX-License-Identifier: MIT
#include "tool/cmyserialport.h"

#include "common/qmythread.h"
#include "common/threadannotations.h"
#include "port/cpolledserialport.h"

#include <kestrixwire/frameprotocol.h>

#include <QMetaType>
#include <QMutexLocker>

#include <limits>
#include <typeinfo>

namespace {

constexpr int WorkerInterval = 10; // ms, the pause after every worker iteration
// The most the scanner looks at, and the most frames it finds, under one hold
// of the receive lock: tens of microseconds.
constexpr int MaxScanPieceBytes = 64 * 1024;
constexpr int MaxScanPieceFrames = 1024;

} // namespace

CMySerialPort::CMySerialPort()
{
    qRegisterMetaType<SComFrame>("SComFrame");

    m_port = new CPolledSerialPort(this);
    m_port->setControlLinesObserver([this](int lines) { emit m_lineSignals.controlLinesChanged(lines); });
    m_port->setLossObserver([this](const QString &why) { emit m_lineSignals.portLost(why); });

    // Each worker starts before the next is created.
    const auto startWorker = [this](void (CMySerialPort::*iteration)()) {
        auto *worker = new QMyThread(this, WorkerInterval);
        worker->SetCallBack(this, iteration);
        worker->start(QThread::InheritPriority);
        return worker;
    };
    try {
        m_readThread = startWorker(&CMySerialPort::readPump);
        m_writeThread = startWorker(&CMySerialPort::writePump);
        m_scanThread = startWorker(&CMySerialPort::scanLoop);
    } catch (...) {
        // Out of memory half way: the workers already running use this
        // object, and must end before it is taken apart.
        stopWorkers();
        throw;
    }

    clearBuffers();
}

CMySerialPort::~CMySerialPort()
{
    closePort();
    stopWorkers();
    delete m_port;
    m_port = nullptr;
}

void CMySerialPort::stopWorkers()
{
    stopWorker(m_readThread);
    stopWorker(m_writeThread);
    stopWorker(m_scanThread);
}

void CMySerialPort::stopWorker(QMyThread *worker)
{
    if (!worker || !worker->isRunning())
        return;
    worker->StopThread();
    // A worker ends at most one iteration and one pause after the request.
    // One that is still inside a long iteration (a frame callback that
    // blocks, say) is waited for to the end: it uses the buffers and the port
    // that are about to be destroyed.
    if (!worker->wait(50))
        worker->wait();
    ThreadAnnotations::consume(worker);
    worker->quit();
}

void CMySerialPort::closePort()
{
    {
        // Held across the close, which writes out what the port holds: the
        // write pump hands its bytes over before (and they are written out)
        // or finds the buffer empty after. What the port did not take yet
        // goes with the send buffer, unreported.
        QMutexLocker locker(&m_sendMutex);
        if (m_port)
            m_port->close();
        m_sendBuffer.clear();
    }
    // Before it returns: a host that reads its counts then has them all.
    reportWritten();
    {
        QMutexLocker locker(&m_recvMutex);
        m_recvBuffer.clear();
    }
    m_opened = false;
    clearAll();
}

bool CMySerialPort::openPort(const QString &portName, const QString &baudRate)
{
    if (!m_port)
        return false;

    CPolledSerialPort::Settings settings;
    settings.portName = portName;
    settings.baudRate = baudRate.toInt(nullptr, 10);
    // 8N1 without flow control unless the host asked for another line
    // through IKestrixLine.
    settings.line = m_lineSettings;
    bool opened = false;
    {
        // An open port is closed first, its bytes written out; as in
        // closePort, the write pump waits until the port is open again.
        QMutexLocker locker(&m_sendMutex);
        opened = m_port->open(settings, QIODevice::ReadWrite, &m_lineError);
    }
    // What the old port's close wrote out, reported before the reopen
    // returns as closePort does.
    reportWritten();
    if (!opened)
        return false;
    m_opened = true;
    return true;
}

bool CMySerialPort::isOpened()
{
    return m_opened;
}

int CMySerialPort::receivedSize()
{
    // The scanner asks before every step; the size the buffer last had under
    // m_recvMutex answers without taking the lock a second time per byte.
    return m_recvBuffer.sizeNow();
}

qint64 CMySerialPort::portBacklog() const
{
    return m_port->bytesAvailable();
}

QByteArray CMySerialPort::receivedData()
{
    QMutexLocker locker(&m_recvMutex);
    return m_recvBuffer.toByteArray();
}

bool CMySerialPort::takeByte(char *out, int count)
{
    QMutexLocker locker(&m_recvMutex);
    return m_recvBuffer.takeFirstByte(out, count);
}

bool CMySerialPort::takeBytes(QByteArray &out, int count)
{
    QMutexLocker locker(&m_recvMutex);
    return m_recvBuffer.takeBytes(out, count);
}

bool CMySerialPort::clearAll()
{
    // Not through clearBuffers: a derived tool that overrides it changes
    // that operation alone.
    emptyBuffers();
    m_recvFrameNum = 0;
    m_sendNum = 0;
    return true;
}

bool CMySerialPort::clearBuffers()
{
    emptyBuffers();
    return true;
}

void CMySerialPort::emptyBuffers()
{
    {
        QMutexLocker locker(&m_sendMutex);
        m_sendBuffer.clear();
    }
    {
        QMutexLocker locker(&m_recvMutex);
        m_recvBuffer.clear();
    }
}

bool CMySerialPort::sendBytes(int count, const char *data)
{
    // sendByteArray refuses the bytes while the port is closed.
    return sendByteArray((count > 0 && data) ? QByteArray(data, count) : QByteArray());
}

bool CMySerialPort::sendByteArray(const QByteArray &data)
{
    if (!m_port || !m_port->isOpen())
        return false;
    emit sendNum(++m_sendNum);
    emit CallBackPullData(data);
    QMutexLocker locker(&m_sendMutex);
    m_sendBuffer.append(data);
    return true;
}

bool CMySerialPort::swapFrame(SComFrame *frame)
{
    if (!frame)
        return true;
    swapWord(&frame->m_header1);
    swapWord(&frame->m_header2);
    for (quint16 &word : frame->m_words)
        swapWord(&word);
    return true;
}

bool CMySerialPort::swapWord(quint16 *word)
{
    if (word)
        *word = static_cast<quint16>((*word << 8) | (*word >> 8));
    return true;
}

bool CMySerialPort::sendFrame(const SComFrame *frame)
{
    if (!m_port || !frame)
        return false;

    SComFrame wire = *frame;
    wire.m_header1 = FrameProtocol::Header1;
    wire.m_header2 = FrameProtocol::Header2;
    wire.m_length = FrameProtocol::Length;
    wire.m_lengthInv = FrameProtocol::LengthInv;
    calcCheckSum(&wire);
    swapFrame(&wire);
    // A closed port refuses the bytes; saying so is the only way a host can
    // tell that the frame did not go out.
    return sendByteArray(QByteArray(reinterpret_cast<const char *>(&wire), sizeof wire));
}

void CMySerialPort::readPump()
{
    if (!m_port->isOpen()) {
        // Closed, nothing is held back any more: what was on its way is gone.
        setLineHeld(false);
        return;
    }
    if (m_port->bytesAvailable() <= 0 || holdsLine())
        return;
    QByteArray bytes;
    {
        QMutexLocker locker(&m_recvMutex);
        bytes = m_port->readAll();
        m_recvBuffer.append(bytes);
    }
    emit comRecive();
    emit sendShowData(bytes);
    emit recvData(bytes.size());
}

bool CMySerialPort::holdsLine()
{
    const qint64 limit = m_receiveLimit.load(std::memory_order_relaxed);
    IKestrixReceiveConsumer *consumer = m_consumer.load(std::memory_order_acquire);
    // The consumer is asked on every pass that finds bytes in the port.
    const bool held = (consumer && consumer->untakenBytes() >= limit) || m_recvBuffer.sizeNow() >= limit;
    setLineHeld(held);
    return held;
}

void CMySerialPort::setLineHeld(bool held)
{
    if (held == m_lineHeld)
        return;
    m_lineHeld = held;
    if (IKestrixReceiveConsumer *consumer = m_consumer.load(std::memory_order_acquire))
        consumer->receiveHeld(held);
}

void CMySerialPort::setReceiveLimit(qint64 bytes)
{
    m_receiveLimit.store(qBound(MinReceiveLimit, bytes, MaxReceiveLimit), std::memory_order_relaxed);
}

qint64 CMySerialPort::receiveLimit()
{
    return m_receiveLimit.load(std::memory_order_relaxed);
}

void CMySerialPort::setReceiveConsumer(IKestrixReceiveConsumer *consumer)
{
    m_consumer.store(consumer, std::memory_order_release);
}

void CMySerialPort::writePump()
{
    reportWritten();
    // Tested under the lock that closePort and openPort hold across the
    // close: the host cannot close the port between the test and the write.
    QMutexLocker locker(&m_sendMutex);
    if (m_sendBuffer.isEmpty() || !m_port->isOpen())
        return;
    // The port takes what it can hold for the line now; the rest stays at
    // the front of the buffer for the next pass.
    const qint64 taken = m_port->write(m_sendBuffer.front(), m_sendBuffer.size());
    if (taken > 0)
        m_sendBuffer.drop(static_cast<int>(taken));
}

void CMySerialPort::reportWritten()
{
    // Held while the count is emitted, so that closePort, which reports
    // after its close, returns only once every written byte was reported.
    QMutexLocker locker(&m_reportMutex);
    qint64 written = m_port ? m_port->takeWritten() : 0;
    while (written > 0) {
        const int piece = static_cast<int>(qMin<qint64>(written, std::numeric_limits<int>::max()));
        emit sendData(piece);
        written -= piece;
    }
}

void CMySerialPort::scanLoop()
{
    // With nothing received, no call goes through the virtual table and the
    // dynamic type is not asked: the scanner runs from this class's
    // constructor on, while a derived tool is still being made, and nothing
    // arrives before the host opens the port.
    if (m_recvBuffer.sizeNow() == 0)
        return;
    // A class derived from this one may have changed what a take, the size or
    // a swap does, and is owed every one of them; this class itself is not,
    // and nobody can tell a scan in place from the takes.
    if (typeid(*this) == typeid(CMySerialPort)) {
        scanInPlace();
        return;
    }
    // A step that takes nothing is waiting for the rest of a frame body; the
    // worker's pause lets more bytes arrive.
    while (receivedSize() > 0 && scanStep()) { }
}

void CMySerialPort::scanInPlace()
{
    for (;;) {
        int consumed = 0;
        {
            // A piece at a time, so that the read pump and the host's takes
            // wait for one piece at most.
            QMutexLocker locker(&m_recvMutex);
            const int size = qMin(m_recvBuffer.size(), MaxScanPieceBytes);
            consumed = m_scanner.scan(m_recvBuffer.front(), size, m_piece, MaxScanPieceFrames);
            m_recvBuffer.drop(consumed);
        }
        // Counted, reported and handed on once the lock is released, in the
        // order found.
        for (const SComFrame &frame : qAsConst(m_piece))
            frameFound(frame);
        m_piece.clear();
        if (consumed == 0 || m_recvBuffer.sizeNow() == 0)
            return;
    }
}

bool CMySerialPort::scanStep()
{
    SComFrame frame;
    switch (m_scanner.step(*this, frame)) {
    case CFrameScanner::Step::TookNothing:
        return false;
    case CFrameScanner::Step::TookBytes:
        return true;
    case CFrameScanner::Step::FoundFrame:
        frameFound(frame);
        return true;
    }
    return false;
}

void CMySerialPort::frameFound(const SComFrame &frame)
{
    emit recvNum(++m_recvFrameNum);
    if (m_frameCallBack)
        m_frameCallBack(frame);
}

namespace {

// Why settings are not ones a line can have; empty when they are.
QString outOfRange(const SLineSettings &settings)
{
    if (settings.dataBits < 5 || settings.dataBits > 8)
        return QStringLiteral("a line has 5 to 8 data bits, not %1").arg(settings.dataBits);
    if (settings.parity < SLineSettings::Parity::None || settings.parity > SLineSettings::Parity::Space)
        return QStringLiteral("there is no parity %1").arg(static_cast<int>(settings.parity));
    if (settings.stopBits < SLineSettings::StopBits::One || settings.stopBits > SLineSettings::StopBits::Two)
        return QStringLiteral("there are no stop bits %1").arg(static_cast<int>(settings.stopBits));
    if (settings.flowControl < SLineSettings::FlowControl::None
        || settings.flowControl > SLineSettings::FlowControl::XonXoff)
        return QStringLiteral("there is no flow control %1").arg(static_cast<int>(settings.flowControl));
    return QString();
}

} // namespace

bool CMySerialPort::setLineSettings(const SLineSettings &settings)
{
    m_lineError = outOfRange(settings);
    if (!m_lineError.isEmpty())
        return false;
    // Closed, they wait for the next openPort, which reads them back.
    if (m_port->isOpen() && !m_port->applyLine(settings, &m_lineError))
        return false;
    m_lineError.clear();
    m_lineSettings = settings;
    return true;
}

SLineSettings CMySerialPort::lineSettings()
{
    return m_lineSettings;
}

bool CMySerialPort::setControlLine(ControlLine line, bool on)
{
    return m_port->setControlLine(line, on, &m_lineError);
}

bool CMySerialPort::controlLines(int *lines)
{
    if (!lines) {
        m_lineError = QStringLiteral("no place was given for the lines");
        return false;
    }
    return m_port->controlLines(lines, &m_lineError);
}

bool CMySerialPort::sendBreak(int milliseconds)
{
    if (milliseconds < MinBreakMs || milliseconds > MaxBreakMs) {
        m_lineError =
            QStringLiteral("a break lasts %1 to %2 ms, not %3").arg(MinBreakMs).arg(MaxBreakMs).arg(milliseconds);
        return false;
    }
    return m_port->sendBreak(milliseconds, &m_lineError);
}

QString CMySerialPort::lineError()
{
    return m_lineError;
}

QObject *CMySerialPort::lineSignals()
{
    return &m_lineSignals;
}
