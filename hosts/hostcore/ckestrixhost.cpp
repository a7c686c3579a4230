#include "ckestrixhost.h"

#include "common/packetformat.h"
#include "common/qanalysis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr int InboxIntervalMs = 10; // as often as the library's workers look for work
constexpr int MaxAnalyserBacklog = 16 * 1024 * 1024; // bytes waiting for the packet parser

} // namespace

CKestrixHost::CKestrixHost(CWorkerInbox::WhenFull whenFull, int inboxCapacity, QObject *parent)
    : QObject(parent)
    , m_inbox(whenFull, inboxCapacity)
{
    connect(&m_inboxTimer, &QTimer::timeout, this, [this] {
        // A host that sees every frame holds the library back while the packet
        // parser is far behind: the scanner waits to hand over its next frame,
        // the line waits for the scanner, and the bytes on their way to the
        // parser stay bounded too. The parser's packets still come in.
        if (m_inbox.whenFull() == CWorkerInbox::WhenFull::Wait)
            m_inbox.holdFrames(parserBacklog() >= MaxAnalyserBacklog);
        takeInbox();
    });
}

CKestrixHost::~CKestrixHost()
{
    close();
    // No worker may be left waiting for room in the inbox while it is
    // stopped. Then the tool: its workers are stopped before the library's
    // code and the inbox go away. QLibrary leaves the library loaded.
    m_inbox.stopWaiting();
    if (m_tool)
        m_deleteTool(m_tool);
    m_tool = nullptr;
    m_analysis.reset();
}

QStringList CKestrixHost::defaultLibraryPaths()
{
    // QLibrary adds the platform's prefix and suffix and, where libraries
    // carry one, the major version (libkestrix.so.1, kestrix.dll): the name a
    // system without the development files has.
    const QDir programDir(QCoreApplication::applicationDirPath());
    return {programDir.filePath(QStringLiteral("kestrix")),
            QDir::cleanPath(programDir.filePath(QStringLiteral(KESTRIX_LIBDIR_FROM_BINDIR "/kestrix")))};
}

namespace {

// QLibrary's reason without its own "Cannot load library ...:" before it,
// which names the last file name it tried rather than the one it was given.
QString loadFailure(const QLibrary &library)
{
    static const QRegularExpression wrapped(QStringLiteral("^Cannot load library .*: \\((.*)\\)$"));
    const QRegularExpressionMatch match = wrapped.match(library.errorString());
    return match.hasMatch() ? match.captured(1) : library.errorString();
}

} // namespace

bool CKestrixHost::load(const QString &libraryPath, QString *error)
{
    if (libraryPath.isEmpty()) {
        const QStringList candidates = defaultLibraryPaths();
        for (const QString &candidate : candidates) {
            m_library.setFileNameAndVersion(candidate, KESTRIX_LIBRARY_MAJOR);
            if (m_library.load())
                break;
        }
        if (!m_library.isLoaded()) {
            *error = QStringLiteral("cannot find the library beside the program or in its installed place (%1): %2")
                         .arg(candidates.join(QStringLiteral(", ")), loadFailure(m_library));
            return false;
        }
    } else {
        // A path names one file: QLibrary would also try others made from it.
        if (!QFileInfo::exists(libraryPath)) {
            *error = QStringLiteral("cannot load the library %1: there is no such file").arg(libraryPath);
            return false;
        }
        m_library.setFileName(libraryPath);
        if (!m_library.load()) {
            *error = QStringLiteral("cannot load the library %1: %2").arg(libraryPath, loadFailure(m_library));
            return false;
        }
    }
    auto create = reinterpret_cast<SerialPortCreateFunction>(m_library.resolve("SerialPortCreate"));
    m_deleteTool = reinterpret_cast<SerialPortDeleteFunction>(m_library.resolve("SerialPortDelete"));
    if (!create || !m_deleteTool) {
        *error =
            QStringLiteral("the library %1 has no SerialPortCreate and SerialPortDelete").arg(m_library.fileName());
        return false;
    }
    m_tool = create();
    if (!m_tool) {
        *error = QStringLiteral("the library %1 could not create a tool").arg(m_library.fileName());
        return false;
    }

    // Bound before the port opens: the scanner and the parser already run.
    m_analysis = std::make_unique<QAnalysis>();
    m_analysis->m_payloadCallBack.Bind(&m_inbox, &CWorkerInbox::takePacket);
    m_tool->m_frameCallBack.Bind(&m_inbox, &CWorkerInbox::takeFrame);
    connectTool();
    m_inboxTimer.start(InboxIntervalMs);
    return true;
}

void CKestrixHost::connectTool()
{
    // The library is only loaded, not linked, so the signals are connected by
    // signature. They are emitted on the tool's workers and arrive queued.
    const auto queued = [this](const char *signal, const char *slot) {
        connect(m_tool, signal, this, slot, Qt::QueuedConnection);
    };
    queued(SIGNAL(comRecive()), SLOT(onComRecive()));
    queued(SIGNAL(recvData(int)), SLOT(onRecvData(int)));
    queued(SIGNAL(sendData(int)), SLOT(onSendData(int)));
    queued(SIGNAL(sendNum(int)), SLOT(onSendNum(int)));
    // recvNum comes once per frame, millions of times a second from a fast
    // device: queued, each would be an event for this thread. It is taken on
    // the scanner's thread instead, where it only adds to an atomic count.
    connect(m_tool, SIGNAL(recvNum(int)), this, SLOT(onRecvNum(int)), Qt::DirectConnection);
    queued(SIGNAL(sendShowData(QByteArray)), SLOT(onSendShowData(QByteArray)));
    queued(SIGNAL(CallBackPullData(QByteArray)), SLOT(onCallBackPullData(QByteArray)));
}

bool CKestrixHost::open(const QString &portName, qint32 baudRate)
{
    if (!m_tool)
        return false;
    m_open = m_tool->openPort(portName, QString::number(baudRate));
    m_sendNums.restart();
    return m_open;
}

void CKestrixHost::close()
{
    if (m_tool && m_open) {
        m_tool->closePort();
        // The tool's last reports arrive queued. Once they are in, what is
        // still unwritten went with the tool's send buffer.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        m_counts.bytesDiscarded = m_counts.bytesUnwritten();
    }
    m_open = false;
}

void CKestrixHost::drain()
{
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    takeInbox();
}

bool CKestrixHost::send(const SSendCommand &command)
{
    if (!m_tool || !m_open)
        return false;
    SHostEvent sent;
    switch (command.kind) {
    case SSendCommand::Kind::Bytes:
    case SSendCommand::Kind::Text:
        if (!m_tool->sendByteArray(command.bytes))
            return false;
        ++m_counts.rawOut;
        if (command.piece)
            return true;
        sent = SHostEvent::now(command.kind == SSendCommand::Kind::Text ? SHostEvent::Kind::TextOut
                                                                        : SHostEvent::Kind::RawOut);
        sent.bytes = command.bytes;
        break;
    case SSendCommand::Kind::File:
        // Read and sent in pieces by the caller, as Bytes.
        Q_ASSERT(!"a file is sent in pieces");
        return false;
    case SSendCommand::Kind::Frame:
        if (!m_tool->sendFrame(&command.frame))
            return false;
        ++m_counts.framesOut;
        sent = SHostEvent::now(SHostEvent::Kind::FrameOut);
        sent.frame = command.frame;
        break;
    case SSendCommand::Kind::Packet:
        if (!sendPacket(command))
            return false;
        ++m_counts.packetsOut;
        sent = SHostEvent::now(SHostEvent::Kind::PacketOut);
        sent.packet = {command.code, static_cast<quint16>(command.bytes.size())};
        sent.bytes = command.bytes;
        break;
    }
    emit hostEvent(sent);
    return true;
}

bool CKestrixHost::sendPacket(const SSendCommand &command)
{
    const SPacketHeader header {command.code, static_cast<quint16>(command.bytes.size())};
    const QByteArray packet = buildPacket(header, reinterpret_cast<const quint8 *>(command.bytes.constData()));
    return !packet.isEmpty() && m_tool->sendByteArray(packet);
}

int CKestrixHost::parserBacklog() const
{
    return m_analysis ? m_analysis->receivedSize() : 0;
}

CKestrixHost::SPipeline CKestrixHost::pipeline() const
{
    SPipeline now;
    now.bytesRead = m_counts.bytesIn;
    now.unscannedBytes = m_tool ? m_tool->receivedSize() : 0;
    now.unparsedBytes = parserBacklog();
    now.framesFound = m_framesCountedByTool.load(std::memory_order_relaxed);
    now.packetsFound = m_inbox.packetsTaken();
    return now;
}

void CKestrixHost::takeInbox()
{
    m_counts.framesCountedByTool = m_framesCountedByTool.load(std::memory_order_relaxed);
    m_inbox.takeInto(m_taken);
    for (const SHostEvent &received : qAsConst(m_taken)) {
        if (received.kind == SHostEvent::Kind::FrameIn)
            ++m_counts.framesIn;
        else if (received.kind == SHostEvent::Kind::PacketIn)
            ++m_counts.packetsIn;
        emit hostEvent(received);
    }
    const CWorkerInbox::Dropped dropped = m_inbox.dropped();
    m_counts.framesDropped = dropped.frames;
    m_counts.packetsDropped = dropped.packets;
}

void CKestrixHost::onComRecive()
{
    ++m_counts.reads;
}

void CKestrixHost::onRecvData(int size)
{
    m_counts.bytesIn += size;
}

void CKestrixHost::onSendData(int size)
{
    m_counts.bytesOut += size;
    emit bytesWritten(size);
}

void CKestrixHost::onSendNum(int num)
{
    m_sendNums.add(num);
    m_counts.sendsCountedByTool = m_sendNums.total();
}

void CKestrixHost::onRecvNum(int num)
{
    m_recvNums.add(num);
    m_framesCountedByTool.store(m_recvNums.total(), std::memory_order_relaxed);
}

void CKestrixHost::onSendShowData(QByteArray data)
{
    // The analyser's parser takes one byte at a time, slower than a fast
    // line delivers, and its input has no bound of its own. A host that
    // thins frames out leaves the bytes beyond MaxAnalyserBacklog unparsed
    // (and counts them) rather than let them pile up; one that sees every
    // frame holds the line back instead (see the inbox timer).
    if (m_inbox.whenFull() == CWorkerInbox::WhenFull::Wait || m_analysis->receivedSize() < MaxAnalyserBacklog)
        m_analysis->recvDataByCOM(data);
    else
        m_counts.bytesNotParsed += data.size();
    SHostEvent received = SHostEvent::now(SHostEvent::Kind::BytesIn);
    received.bytes = data;
    emit hostEvent(received);
}

void CKestrixHost::onCallBackPullData(QByteArray data)
{
    m_counts.bytesQueued += data.size();
    SHostEvent sent = SHostEvent::now(SHostEvent::Kind::BytesOut);
    sent.bytes = data;
    emit hostEvent(sent);
}
