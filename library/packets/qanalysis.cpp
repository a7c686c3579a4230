// SPDX-License-Identifier: MIT
#include <kestrix/qanalysis.h>

#include "common/qmythread.h"
#include "common/threadannotations.h"

#include <kestrix/cpacketparser.h>
#include <kestrix/packetformat.h>

#include <QMutexLocker>

namespace {

constexpr int PassPause = 10; // ms, the pause after every pass over the input buffer

} // namespace

QAnalysis::QAnalysis(QObject *parent)
    : QObject(parent)
{
    // A run-once worker makes no pause of its own: parseLoop paces itself.
    m_thread = new QMyThread(this, PassPause);
    m_thread->SetRunOnce(true);
    m_thread->SetCallBack(this, &QAnalysis::parseLoop);
    m_thread->start(QThread::InheritPriority);
}

QAnalysis::~QAnalysis()
{
    // parseLoop sees the flag when its current pass ends; the wait has no
    // limit because the loop uses the buffer and the callback's target.
    m_running = false;
    if (m_thread) {
        m_thread->StopThread();
        m_thread->quit();
        m_thread->wait();
        ThreadAnnotations::consume(m_thread);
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
    QMutexLocker locker(&m_recvMutex);
    m_recvBuffer.append(data);
    m_unparsed.fetch_add(data.size(), std::memory_order_release);
}

bool QAnalysis::takeByte(char *out, int count)
{
    QMutexLocker locker(&m_recvMutex);
    if (!m_recvBuffer.takeFirstByte(out, count))
        return false;
    m_unparsed.fetch_sub(qMax(count, 0), std::memory_order_release);
    return true;
}

int QAnalysis::receivedSize()
{
    QMutexLocker locker(&m_recvMutex);
    return m_recvBuffer.size();
}

QByteArray QAnalysis::receivedData()
{
    QMutexLocker locker(&m_recvMutex);
    return m_recvBuffer.toByteArray();
}

bool QAnalysis::clearBuffer()
{
    QMutexLocker locker(&m_recvMutex);
    m_unparsed.fetch_sub(m_recvBuffer.size(), std::memory_order_release);
    m_recvBuffer.clear();
    return true;
}

void QAnalysis::setInputHeld(bool held)
{
    m_inputHeld.store(held, std::memory_order_release);
}

void QAnalysis::parseLoop()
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

void QAnalysis::parseTaken(CPacketParser &parser, const QByteArray &taken)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(taken.constData());
    int left = taken.size();
    while (left > 0) {
        bool found = false;
        const int used = parser.feed(bytes, left, found);
        bytes += used;
        left -= used;
        if (found && m_payloadCallBack)
            m_payloadCallBack(parser.header(), parser.payload());
        // After the callback: a packet is counted by its receiver before
        // its bytes stop counting as unparsed.
        m_unparsed.fetch_sub(used, std::memory_order_release);
    }
}
