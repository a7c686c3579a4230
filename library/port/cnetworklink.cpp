// SPDX-License-Identifier: MIT
#include "port/cnetworklink.h"

#include "port/crawtcplinecontrol.h"
#include "port/crfc2217linecontrol.h"
#include "port/networksocket.h"

#include <QDeadlineTimer>
#include <QMetaObject>

#include <limits>

namespace {

// What the reason of a failure quotes of what a server said before it
// closed: its first line, this long at most.
constexpr int QuotedLength = 80;

// A piece of the socket's buffer decoded at a time, so that a wait for an
// answer looks at the answers between pieces.
constexpr qint64 DecodePiece = 64 * 1024;

} // namespace

CNetworkLink::CNetworkLink(const SNetworkPortName &name, SEvents events)
    : m_name(name)
    , m_events(std::move(events))
{
    m_socket.setReadBufferSize(ReadAheadLimit);
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] {
        if (m_opened)
            m_events.readyRead();
    });
    QObject::connect(&m_socket, &QTcpSocket::bytesWritten, &m_socket, [this] {
        if (m_opened)
            m_events.wrote();
    });
    QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] { connectionEnded(); });
    QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket, [this](QAbstractSocket::SocketError error) {
        // A wait of ours that timed out leaves SocketTimeoutError behind on
        // a connection that is still there; a connection that timed out
        // (keep-alive unanswered) is said so once it has ended.
        if (error != QAbstractSocket::SocketTimeoutError && m_lostReason.isEmpty())
            m_lostReason = describe(error);
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            connectionEnded();
    });
    m_linesTimer.setSingleShot(true);
    m_linesTimer.setInterval(LinesReportMs);
    QObject::connect(&m_linesTimer, &QTimer::timeout, &m_socket, [this] { reportLines(); });
}

CNetworkLink::~CNetworkLink()
{
    m_opened = false;
    m_socket.abort();
}

bool CNetworkLink::open(const SPortSettings &settings, QIODevice::OpenMode mode, QString *why)
{
    Q_UNUSED(mode) // a connection reads and writes
    why->clear();
    m_lostReason.clear();
    m_lostReported = false;
    m_decoded.clear();
    m_segments.clear();
    m_wireGiven = m_wireCounted = m_dataGiven = m_dataLeft = 0;
    m_wasSuspended = false;
    m_reportedLines = -1;
    m_client.reset();
    m_baudRate = settings.baudRate;
    if (!connectToServer(why))
        return false;
    const bool opened =
        m_name.protocol == SNetworkPortName::Protocol::Rfc2217 ? openRfc2217(settings, why) : openRaw(settings, why);
    if (!opened) {
        m_line.reset();
        m_socket.abort();
        return false;
    }
    m_opened = true;
    m_reportedLines = currentLines();
    // What came while the port opened is the reader's now.
    if (!m_decoded.isEmpty() || m_socket.bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            &m_socket, [this] { m_events.readyRead(); }, Qt::QueuedConnection);
    return true;
}

bool CNetworkLink::connectToServer(QString *why)
{
    m_socket.connectToHost(m_name.host, m_name.port);
    if (!m_socket.waitForConnected(ConnectTimeoutMs)) {
        const QString error = m_socket.error() == QAbstractSocket::SocketTimeoutError
                                  ? QStringLiteral("no answer within %1 s").arg(ConnectTimeoutMs / 1000)
                                  : m_socket.errorString();
        *why = QStringLiteral("cannot connect to %1: %2").arg(m_name.endpoint(), error);
        m_socket.abort();
        return false;
    }
    // Small writes go at once: a frame waits for no acknowledgement.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    NetworkSocket::keepAlive(m_socket.socketDescriptor());
    return true;
}

QString CNetworkLink::closedSaying(const QString &what) const
{
    QString said = QString::fromLatin1(m_decoded.left(QuotedLength));
    said = said.left(said.indexOf(QLatin1Char('\n'))).trimmed();
    for (QChar &c : said) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    QString reason = QStringLiteral("the server %1 closed the connection %2").arg(m_name.endpoint(), what);
    if (!said.isEmpty())
        reason += QStringLiteral(", saying \"%1\"").arg(said);
    return reason;
}

bool CNetworkLink::openRaw(const SPortSettings &settings, QString *why)
{
    m_line = std::make_unique<CRawTcpLineControl>();
    if (!m_line->apply(settings.baudRate, settings.line, why))
        return false;
    // A server that serves one client at a time turns the next away at once.
    waitFor([] { return false; }, RawGraceMs);
    if (!isOpen()) {
        *why = closedSaying(QStringLiteral("at once"));
        return false;
    }
    return true;
}

bool CNetworkLink::openRfc2217(const SPortSettings &settings, QString *why)
{
    m_client = std::make_unique<CRfc2217Client>();
    m_client->begin();
    const bool decided =
        waitFor([this] { return m_client->isComPortOn() || m_client->isComPortRefused(); }, AnswerWaitMs);
    if (!decided) {
        *why = !isOpen() ? closedSaying(QStringLiteral("while the port opened"))
                         : QStringLiteral("the server %1 did not take up RFC 2217 within %2 s (a raw TCP port is "
                                          "named tcp://)")
                               .arg(m_name.endpoint())
                               .arg(AnswerWaitMs / 1000);
        return false;
    }
    if (!m_client->isComPortOn()) {
        *why = QStringLiteral("the server %1 refused the COM-PORT option: it serves no RFC 2217 port")
                   .arg(m_name.endpoint());
        return false;
    }
    // A port opens with nothing queued for the device that we did not send
    // (a local port's driver drops what a previous owner left at its
    // close). Line states are not asked for; every change of a modem line is.
    m_client->purge(CRfc2217Client::PurgeTransmit);
    m_client->setLineStateMask(0);
    m_client->setModemStateMask(0xff);
    m_line = std::make_unique<CRfc2217LineControl>(*this);
    return m_line->apply(settings.baudRate, settings.line, why);
}

void CNetworkLink::close()
{
    const bool wasOpened = m_opened;
    m_opened = false;
    m_linesTimer.stop();
    m_line.reset();
    if (m_socket.state() != QAbstractSocket::ConnectedState || !wasOpened) {
        m_socket.abort();
        return;
    }
    // What the socket still holds is dropped (the port gave up on it);
    // otherwise our direction ends after what was sent, and the server's is
    // read to its end: a connection closed with bytes unread here would be
    // reset, and the server would drop what it had not read of ours.
    if (m_socket.bytesToWrite() > 0 || !NetworkSocket::shutdownSending(m_socket.socketDescriptor())) {
        m_socket.abort();
        return;
    }
    QDeadlineTimer linger(LingerMs);
    while (m_socket.state() == QAbstractSocket::ConnectedState && !linger.hasExpired()) {
        m_socket.readAll();
        m_socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, linger.remainingTime())));
    }
    m_socket.abort();
}

void CNetworkLink::pump(qint64 limit)
{
    while (m_socket.bytesAvailable() > 0 && m_decoded.size() < limit) {
        const QByteArray wire = m_socket.read(DecodePiece);
        if (wire.isEmpty())
            break;
        if (m_client)
            m_client->decode(wire.constData(), wire.size(), &m_decoded);
        else
            m_decoded.append(wire);
    }
    afterDecode();
}

void CNetworkLink::afterDecode()
{
    if (!m_client)
        return;
    sendControl(); // the telnet answers the server asked for
    if (m_client->takeModemStateChanged() && m_opened && !m_linesTimer.isActive())
        m_linesTimer.start();
    const bool suspended = m_client->isSuspendedByServer();
    if (m_wasSuspended && !suspended && m_opened) {
        // Posted: this may run inside the port's own read.
        QMetaObject::invokeMethod(
            &m_socket,
            [this] {
                if (m_opened)
                    m_events.writable();
            },
            Qt::QueuedConnection);
    }
    m_wasSuspended = suspended;
}

QByteArray CNetworkLink::readAll()
{
    if (!m_client && m_decoded.isEmpty())
        return m_socket.readAll(); // raw: the bytes as they came, without a copy
    pump(std::numeric_limits<qint64>::max());
    QByteArray data;
    data.swap(m_decoded);
    return data;
}

qint64 CNetworkLink::give(const QByteArray &bytes)
{
    if (!isOpen())
        return 0;
    if (!m_client) {
        const qint64 taken = qMax<qint64>(0, m_socket.write(bytes));
        m_segments.push_back({taken, taken});
        m_wireGiven += taken;
        m_dataGiven += taken;
        return taken;
    }
    QByteArray wire;
    wire.reserve(bytes.size() + bytes.size() / 64 + 16);
    m_client->encode(bytes.constData(), bytes.size(), &wire);
    if (m_socket.write(wire) != wire.size())
        return 0; // a socket that stopped taking bytes is gone
    m_segments.push_back({wire.size(), bytes.size()});
    m_wireGiven += wire.size();
    m_dataGiven += bytes.size();
    return bytes.size();
}

void CNetworkLink::sendControl()
{
    if (!m_client || !m_client->hasOutput() || !isOpen())
        return;
    const QByteArray wire = m_client->takeOutput();
    if (m_socket.write(wire) == wire.size()) {
        m_segments.push_back({wire.size(), 0});
        m_wireGiven += wire.size();
    }
}

void CNetworkLink::countWire() const
{
    // A socket that is no longer connected has dropped its buffer: what was
    // in it never left.
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    const qint64 wireGone = m_wireGiven - m_socket.bytesToWrite();
    while (!m_segments.empty() && wireGone - m_wireCounted >= m_segments.front().wireBytes) {
        m_wireCounted += m_segments.front().wireBytes;
        m_dataLeft += m_segments.front().dataBytes;
        m_segments.pop_front();
    }
}

qint64 CNetworkLink::unwritten() const
{
    countWire();
    qint64 partial = 0;
    if (!m_segments.empty() && m_socket.state() == QAbstractSocket::ConnectedState) {
        // Of a segment part of whose bytes left, every data byte whose bytes
        // may all have gone: at least as many as left, less the escapes,
        // wherever those stand.
        const SSegment &front = m_segments.front();
        const qint64 gone = m_wireGiven - m_socket.bytesToWrite() - m_wireCounted;
        partial = qBound<qint64>(0, gone - (front.wireBytes - front.dataBytes), front.dataBytes);
    }
    return m_dataGiven - m_dataLeft - partial;
}

bool CNetworkLink::waitForWritten(int ms)
{
    if (m_socket.bytesToWrite() == 0)
        return false;
    return m_socket.waitForBytesWritten(ms);
}

bool CNetworkLink::drain(qint64 stallMs)
{
    // A break goes in the same stream as the data, after it: the server
    // sends what came before first.
    Q_UNUSED(stallMs)
    return true;
}

bool CNetworkLink::canSendBreak(QString *why)
{
    if (m_client)
        return true;
    *why = CRawTcpLineControl::noBreak();
    return false;
}

bool CNetworkLink::waitFor(const std::function<bool()> &done, int ms)
{
    sendControl();
    QDeadlineTimer deadline(ms);
    for (;;) {
        pump(WaitDecodeLimit);
        if (done())
            return true;
        if (!isOpen() || deadline.hasExpired())
            return false;
        if (m_decoded.size() >= WaitDecodeLimit && m_socket.bytesAvailable() >= ReadAheadLimit)
            return false; // the reader is this far behind: nothing more is read until it catches up
        m_socket.flush();
        m_socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
}

QString CNetworkLink::describe(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("the server %1 closed the connection").arg(m_name.endpoint());
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("the connection to %1 timed out: the server stopped answering").arg(m_name.endpoint());
    default:
        return QStringLiteral("the connection to %1 was lost: %2").arg(m_name.endpoint(), m_socket.errorString());
    }
}

void CNetworkLink::connectionEnded()
{
    if (m_lostReason.isEmpty())
        m_lostReason = describe(m_socket.error());
    if (!m_opened || m_lostReported)
        return;
    m_lostReported = true;
    m_linesTimer.stop();
    m_events.lost(m_lostReason);
}

int CNetworkLink::currentLines() const
{
    int lines = 0;
    QString unused;
    return m_line && m_line->readLines(&lines, &unused) ? lines : -1;
}

void CNetworkLink::reportLines()
{
    const int lines = currentLines();
    if (lines < 0 || !m_opened)
        return;
    const bool inputsChanged = m_reportedLines < 0 || ((lines ^ m_reportedLines) & IKestrixLine::InputLines) != 0;
    m_reportedLines = lines;
    if (inputsChanged)
        m_events.linesChanged(lines);
}
