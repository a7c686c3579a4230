// SPDX-License-Identifier: MIT
#include "cfilesend.h"

#include "ckestrixhost.h"
#include "eventformat.h"

#include <QFileInfo>

namespace {

constexpr int PieceIntervalMs = 10; // as often as the library's write pump looks for work
constexpr qint64 LargestPiece = 65536;
constexpr int BitsPerByte = 10; // 8N1: a start bit, eight data bits, a stop bit

} // namespace

CFileSend::CFileSend(CKestrixHost &host, qint32 baudRate, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_baudRate(baudRate)
{
    m_timer.setInterval(PieceIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CFileSend::sendPiece);
}

void CFileSend::send(const QString &path)
{
    // The name stays in m_file after closing, so isOpen() is needed here: without it the file sent
    // last could not be sent again.
    if (m_queued.contains(path) || (m_file.isOpen() && m_file.fileName() == path))
        return;
    m_queued.enqueue(path);
    if (!m_file.isOpen())
        startNext();
}

qint64 CFileSend::stop()
{
    // Counted first, since close() and clear() wipe what the sum is made from.
    const qint64 left = bytesLeft();
    close();
    m_queued.clear();
    return left;
}

qint64 CFileSend::bytesLeft() const
{
    qint64 left = m_file.isOpen() ? m_size - m_handedOver : 0;
    for (const QString &path : m_queued)
        left += QFileInfo(path).size();
    return left;
}

QString CFileSend::progress() const
{
    if (!m_file.isOpen())
        return QString();
    const int percent = m_size > 0 ? static_cast<int>(m_handedOver * 100 / m_size) : 100;
    return QStringLiteral("file %1 %2 %")
        .arg(EventFormat::printable(QFileInfo(m_file.fileName()).fileName()))
        .arg(percent);
}

void CFileSend::startNext()
{
    while (!m_file.isOpen() && !m_queued.isEmpty()) {
        const QString path = m_queued.dequeue();
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly)) {
            emit fileFailed(path, m_file.errorString());
            continue;
        }
        // The size is fixed here: bytes added to the file later are not sent.
        m_size = m_file.size();
        m_handedOver = 0;
        m_writtenTarget = 0;
        m_clock.start();
        m_timer.start();
    }
}

void CFileSend::sendPiece()
{
    const CKestrixHost::Counts &counts = m_host.counts();
    if (!m_file.isOpen() || counts.bytesOut < m_writtenTarget)
        return; // the last piece is not written yet
    if (m_handedOver == m_size) {
        const QString path = m_file.fileName();
        const qint64 size = m_size;
        close();
        emit fileSent(path, size);
        startNext();
        return;
    }
    const qint64 lineAllows = m_clock.elapsed() * m_baudRate / BitsPerByte / 1000 - m_handedOver;
    qint64 size = qMin(qMin(lineAllows, LargestPiece), m_size - m_handedOver);
    if (size <= 0)
        return;
    if (m_pacing.isPaced()) {
        if (m_sinceLastPiece.isValid() && m_sinceLastPiece.elapsed() < m_pauseMs)
            return;
        // One byte beyond the piece tells a line's CR LF from a lone CR.
        // (A file that got shorter gives less: the read below says so.)
        const QByteArray ahead = m_file.peek(size + 1);
        if (!ahead.isEmpty()) {
            const int length = m_pacing.pieceLength(ahead.constData(), ahead.size(), static_cast<int>(size));
            const int next = length < ahead.size() ? static_cast<unsigned char>(ahead.at(length)) : -1;
            m_pauseMs = m_pacing.pauseAfter(ahead.at(length - 1), next);
            size = length;
        }
        m_sinceLastPiece.start();
    }
    SSendCommand piece;
    piece.kind = SSendCommand::Kind::Bytes;
    piece.piece = true;
    piece.bytes = m_file.read(size);
    if (piece.bytes.size() != size) {
        const QString path = m_file.fileName();
        const QString reason = m_file.errorString();
        close();
        emit fileFailed(path, reason.isEmpty() ? QStringLiteral("it got shorter") : reason);
        startNext();
        return;
    }
    // The host counts what was queued before this piece by the time it is
    // written, whatever else was sent meanwhile, but for what a port that
    // went away dropped.
    m_writtenTarget = counts.bytesQueued - counts.bytesDiscarded + size;
    if (!m_host.send(piece)) {
        emit refused();
        return;
    }
    m_handedOver += size;
}

void CFileSend::close()
{
    m_timer.stop();
    m_file.close();
    m_size = 0;
    m_handedOver = 0;
    m_writtenTarget = 0;
}
