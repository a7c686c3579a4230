#include "tool/cmyserialport.h"

#include "common/qmythread.h"
#include "common/threadannotations.h"
#include "port/cpolledserialport.h"
#include "tool/frameprotocol.h"

#include <QMetaType>
#include <QMutexLocker>

#include <cstring>

namespace {

constexpr int WorkerInterval = 10; // ms, the pause after every worker iteration

} // namespace

CMySerialPort::CMySerialPort()
{
    qRegisterMetaType<SComFrame>("SComFrame");

    m_port = new CPolledSerialPort(this);
    m_port->setFlowControl(QSerialPort::NoFlowControl);

    // Each worker starts before the next is created.
    const auto startWorker = [this](void (CMySerialPort::*iteration)()) {
        auto *worker = new QMyThread(this, WorkerInterval);
        worker->SetCallBack(this, iteration);
        worker->start(QThread::InheritPriority);
        return worker;
    };
    m_readThread = startWorker(&CMySerialPort::readPump);
    m_writeThread = startWorker(&CMySerialPort::writePump);
    m_scanThread = startWorker(&CMySerialPort::scanLoop);

    clearBuffers();
}

CMySerialPort::~CMySerialPort()
{
    closePort();
    stopWorker(m_readThread);
    stopWorker(m_writeThread);
    stopWorker(m_scanThread);
    delete m_port;
    m_port = nullptr;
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
    if (m_port)
        m_port->close();
    {
        QMutexLocker locker(&m_sendMutex);
        m_sendBuffer.clear();
    }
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
    if (m_port->isOpen())
        m_port->close();

    m_port->setPortName(portName);
    m_port->setBaudRate(baudRate.toInt(nullptr, 10));
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    if (!m_port->open(QIODevice::ReadWrite))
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
    QMutexLocker locker(&m_recvMutex);
    return m_recvBuffer.size();
}

QByteArray CMySerialPort::receivedData()
{
    QMutexLocker locker(&m_recvMutex);
    return m_recvBuffer.toByteArray();
}

bool CMySerialPort::takeByte(char *out, int count)
{
    QMutexLocker locker(&m_recvMutex);
    if (count > m_recvBuffer.size())
        return false;
    if (count <= 0) {
        if (out)
            *out = '\0';
        return true;
    }
    if (out)
        *out = *m_recvBuffer.front();
    m_recvBuffer.drop(count);
    return true;
}

bool CMySerialPort::takeBytes(QByteArray &out, int count)
{
    QMutexLocker locker(&m_recvMutex);
    if (count > m_recvBuffer.size())
        return false;
    m_recvBuffer.take(qMax(count, 0), out);
    return true;
}

bool CMySerialPort::clearAll()
{
    clearBuffers();
    m_recvFrameNum = 0;
    m_sendNum = 0;
    return true;
}

bool CMySerialPort::clearBuffers()
{
    {
        QMutexLocker locker(&m_sendMutex);
        m_sendBuffer.clear();
    }
    {
        QMutexLocker locker(&m_recvMutex);
        m_recvBuffer.clear();
    }
    return true;
}

bool CMySerialPort::sendBytes(int count, const char *data)
{
    if (!m_port || !m_port->isOpen())
        return false;
    const QByteArray bytes = (count > 0 && data) ? QByteArray(data, count) : QByteArray();
    sendByteArray(bytes);
    return true;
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
    sendByteArray(QByteArray(reinterpret_cast<const char *>(&wire), sizeof wire));
    return true;
}

void CMySerialPort::readPump()
{
    if (!m_port->isOpen() || m_port->bytesAvailable() <= 0)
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

void CMySerialPort::writePump()
{
    if (!m_port->isOpen())
        return;
    QByteArray bytes;
    {
        QMutexLocker locker(&m_sendMutex);
        if (m_sendBuffer.isEmpty())
            return;
        // The whole buffer goes out, whatever the port makes of it: a failed
        // or short write is not retried.
        bytes.swap(m_sendBuffer);
        m_port->write(bytes);
    }
    emit sendData(bytes.size());
}

void CMySerialPort::scanLoop()
{
    // Ends when a step finds nothing to take: the buffer is empty, or a frame
    // body is still arriving and the worker's pause lets the rest come in.
    SComFrame frame;
    for (;;) {
        switch (scanSteps(frame)) {
        case ScanProgress::FrameTaken:
            deliverFrame(frame);
            break;
        case ScanProgress::Paused:
            break;
        case ScanProgress::Waiting:
            return;
        }
    }
}

CMySerialPort::ScanProgress CMySerialPort::scanSteps(SComFrame &frame)
{
    using namespace FrameProtocol;

    // Each step takes its byte (or a frame's 20 body bytes) off the front of
    // the receive buffer, exactly as a take of that size would, but a run of
    // steps shares one hold of the mutex: locking for every byte cost more
    // than the scan itself. A run ends with the first frame body, so a frame
    // is handed on, with the lock released, before any byte behind it is
    // taken; and after MaxHeaderSteps, so the read pump and the host's take
    // operations never wait long.
    constexpr int MaxHeaderSteps = 4096;

    QMutexLocker locker(&m_recvMutex);
    // Header bytes are read where they lie, in the queue's first array; a
    // run that reaches its end goes on in the next hold.
    const auto *bytes = reinterpret_cast<const quint8 *>(m_recvBuffer.front());
    const int available = m_recvBuffer.size();
    const int headerLimit = qMin(m_recvBuffer.contiguousSize(), MaxHeaderSteps);
    int taken = 0;
    int state = m_scanState;

    // A byte that breaks a partial match is consumed, not tried again as the
    // first header byte.
    while (state <= 0 && state > -HeaderSize && taken < headerLimit) {
        if (state == 0) {
            // Every byte before the next 0xCA is consumed in state 0.
            const void *found = std::memchr(bytes + taken, Header[0], static_cast<size_t>(headerLimit - taken));
            if (!found) {
                taken = headerLimit;
                break;
            }
            taken = static_cast<int>(static_cast<const quint8 *>(found) - bytes) + 1;
            state = -1;
            continue;
        }
        state = (bytes[taken] == Header[-state]) ? state - 1 : 0;
        ++taken;
    }

    ScanProgress progress = ScanProgress::Waiting;
    if (state <= 0 && state > -HeaderSize && taken < available)
        progress = ScanProgress::Paused;

    m_recvBuffer.drop(taken);
    if (state == -HeaderSize && m_recvBuffer.size() >= BodySize) {
        frame.m_header1 = Header1;
        frame.m_header2 = Header2;
        m_recvBuffer.take(BodySize, reinterpret_cast<char *>(&frame) + HeaderSize);
        state = 0;
        progress = ScanProgress::FrameTaken;
    }
    m_scanState = state;
    return progress;
}

void CMySerialPort::deliverFrame(SComFrame &frame)
{
    swapFrame(&frame);
    if (verifyCheckSum(&frame)) {
        emit recvNum(++m_recvFrameNum);
        if (m_frameCallBack)
            m_frameCallBack(frame);
    }
}
