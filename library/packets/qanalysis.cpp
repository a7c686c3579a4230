// SPDX-License-Identifier: MIT
#include <kestrix/qanalysis.h>

#include "common/cbytequeue.h"
#include "common/qmythread.h"
#include "common/threadannotations.h"
#include "packets/cpacketparser.h"

#include <kestrixwire/packetformat.h>

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

constexpr int PassPause = 10; // ms, the pause after every pass over the input buffer

} // namespace

// What the analyser holds. The worker runs parseLoop; every other member
// function runs on the caller's thread.
class QAnalysisPrivate
{
public:
    explicit QAnalysisPrivate(QAnalysis *analysis)
        : q(analysis)
    {
    }

    // The worker's only call: passes over the input buffer until destruction.
    void parseLoop();
    // Runs the bytes of one take through the parser, delivering its packets.
    void parseTaken(CPacketParser &parser, const QByteArray &taken);

    QAnalysis *const q;
    std::atomic<bool> m_running {true}; // cleared by the destructor, read by parseLoop
    std::atomic<bool> m_inputHeld {false}; // set by the owner, read by parseLoop
    std::atomic<qint64> m_unparsed {0}; // added to with the buffer, taken from as parsed
    QMyThread *m_thread = nullptr; // Qt child of the analyser
    CByteQueue m_recvBuffer; // guarded by m_recvMutex
    QMutex m_recvMutex;
};

QAnalysis::QAnalysis(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<QAnalysisPrivate>(this))
{
    // A run-once worker makes no pause of its own: parseLoop paces itself.
    d->m_thread = new QMyThread(this, PassPause);
    d->m_thread->SetRunOnce(true);
    d->m_thread->SetCallBack(d.get(), &QAnalysisPrivate::parseLoop);
    d->m_thread->start(QThread::InheritPriority);
}

QAnalysis::~QAnalysis()
{
    // parseLoop sees the flag when its current pass ends; the wait has no
    // limit because the loop uses the buffer and the callback's target.
    d->m_running = false;
    if (d->m_thread) {
        d->m_thread->StopThread();
        d->m_thread->quit();
        d->m_thread->wait();
        ThreadAnnotations::consume(d->m_thread);
    }
}

void QAnalysis::sendPacket(SPacketHeader header, const quint8 *payload)
{
    const QByteArray packet = buildPacket(header, payload);
    if (packet.isEmpty())
        return;
    sendBytes(packet.size(), packet.constData());
}

void QAnalysis::sendBytes(int count, const char *data)
{
    emit pullData2COM((count > 0 && data) ? QByteArray(data, count) : QByteArray());
}

void QAnalysis::recvDataByCOM(QByteArray data)
{
    QMutexLocker locker(&d->m_recvMutex);
    d->m_recvBuffer.append(data);
    d->m_unparsed.fetch_add(data.size(), std::memory_order_release);
}

bool QAnalysis::takeByte(char *out, int count)
{
    QMutexLocker locker(&d->m_recvMutex);
    if (!d->m_recvBuffer.takeFirstByte(out, count))
        return false;
    d->m_unparsed.fetch_sub(qMax(count, 0), std::memory_order_release);
    return true;
}

int QAnalysis::receivedSize()
{
    QMutexLocker locker(&d->m_recvMutex);
    return d->m_recvBuffer.size();
}

QByteArray QAnalysis::receivedData()
{
    QMutexLocker locker(&d->m_recvMutex);
    return d->m_recvBuffer.toByteArray();
}

bool QAnalysis::clearBuffer()
{
    QMutexLocker locker(&d->m_recvMutex);
    d->m_unparsed.fetch_sub(d->m_recvBuffer.size(), std::memory_order_release);
    d->m_recvBuffer.clear();
    return true;
}

qint64 QAnalysis::unparsedSize() const
{
    return d->m_unparsed.load(std::memory_order_acquire);
}

void QAnalysis::setInputHeld(bool held)
{
    d->m_inputHeld.store(held, std::memory_order_release);
}

MemberCallback<SPacketHeader, const quint8 *> &QAnalysis::payloadCallBack()
{
    return m_payloadCallBack;
}

QObject *QAnalysis::analysisObject()
{
    return this;
}

void QAnalysisPrivate::parseLoop()
{
    // The parser and its work buffer live for this run only; a packet still
    // incomplete when the loop ends is dropped with it.
    CPacketParser parser;
    QByteArray taken;
    while (m_running) {
        if (!m_inputHeld.load(std::memory_order_acquire))
            parser.beginPass();
        // Drains the buffer before pausing: everything that waits in one
        // take, parsed with no lock held, then what arrived meanwhile. The
        // size is read without the lock, so a pass that finds nothing takes
        // no lock at all.
        while (m_recvBuffer.sizeNow() > 0) {
            {
                QMutexLocker locker(&m_recvMutex);
                m_recvBuffer.takeAll(taken);
            }
            parseTaken(parser, taken);
        }
        QThread::msleep(PassPause);
    }
}

void QAnalysisPrivate::parseTaken(CPacketParser &parser, const QByteArray &taken)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(taken.constData());
    int left = taken.size();
    while (left > 0) {
        bool found = false;
        const int used = parser.feed(bytes, left, found);
        bytes += used;
        left -= used;
        if (found && q->m_payloadCallBack)
            q->m_payloadCallBack(parser.header(), parser.payload());
        // After the callback: a packet is counted by its receiver before
        // its bytes stop counting as unparsed.
        m_unparsed.fetch_sub(used, std::memory_order_release);
    }
}

extern "C" {

IKestrixAnalysis *AnalysisCreate(QObject *parent)
{
    // As SerialPortCreate: nothing is thrown into the host.
    try {
        return new QAnalysis(parent);
    } catch (...) {
        return nullptr;
    }
}
}
