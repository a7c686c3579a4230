// SPDX-License-Identifier: MIT
#include "cpacedsender.h"

#include "ckestrixhost.h"

namespace {

// How often it looks whether the last piece has been written, while it waits
// for that: as often as the library's write pump writes.
constexpr int WrittenPollMs = 10;

} // namespace

CPacedSender::CPacedSender(CKestrixHost &host, const SSendPacing &pacing, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_pacing(pacing)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CPacedSender::sendNext);
}

bool CPacedSender::queue(const QByteArray &bytes)
{
    if (waiting() + bytes.size() > MaxWaitingBytes)
        return false;
    m_waiting.remove(0, m_next);
    m_next = 0;
    m_waiting.append(bytes);
    if (!m_timer.isActive())
        sendNext();
    return true;
}

qint64 CPacedSender::stop()
{
    const qint64 left = waiting();
    m_timer.stop();
    m_waiting.clear();
    m_next = 0;
    return left;
}

void CPacedSender::sendNext()
{
    if (waiting() == 0)
        return;
    const CKestrixHost::Counts &counts = m_host.counts();
    if (counts.bytesOut < m_writtenTarget) {
        m_timer.start(WrittenPollMs);
        return;
    }
    if (m_sinceLast.isValid() && m_sinceLast.elapsed() < m_pauseMs) {
        m_timer.start(static_cast<int>(m_pauseMs - m_sinceLast.elapsed()));
        return;
    }
    const char *ahead = m_waiting.constData() + m_next;
    const int size = m_pacing.pieceLength(ahead, static_cast<int>(waiting()), static_cast<int>(waiting()));
    SSendCommand piece;
    piece.kind = SSendCommand::Kind::Bytes;
    piece.piece = true;
    piece.bytes = QByteArray(ahead, size);
    // Counted as the file sender counts: what was queued before, but for
    // what a port that went away dropped.
    m_writtenTarget = counts.bytesQueued - counts.bytesDiscarded + size;
    if (!m_host.send(piece)) {
        emit refused(stop());
        return;
    }
    m_next += size;
    m_pauseMs =
        m_pacing.pauseAfter(piece.bytes.back(), waiting() > 0 ? static_cast<unsigned char>(m_waiting.at(m_next)) : -1);
    m_sinceLast.start();
    if (waiting() > 0)
        m_timer.start(m_pauseMs);
}
