// SPDX-License-Identifier: MIT
#include "ckestrixhost.h"

#include <kestrixwire/packetformat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QThread>

namespace {

constexpr int InboxIntervalMs = 10; // as often as the library's workers look for work
// The longest the main thread hands out events in one go before it lets
// the event loop run (timers, signals, the end of the run): a slow output
// makes each event's handling slow, not the run deaf.
constexpr qint64 DeliveryTurnMs = 20;

} // namespace

CKestrixHost::CKestrixHost(CWorkerInbox::WhenFull whenFull, int inboxCapacity, QObject *parent)
    : QObject(parent)
    , m_inbox(whenFull, inboxCapacity)
{
    // For a receiver in another thread.
    qRegisterMetaType<CHostEventBatch>();
    connect(&m_inboxTimer, &QTimer::timeout, this, [this] { deliver(DeliveryTurnMs); });
    m_nextTurn.setSingleShot(true);
    m_nextTurn.setInterval(0);
    connect(&m_nextTurn, &QTimer::timeout, this, [this] { deliver(DeliveryTurnMs); });
}

CKestrixHost::~CKestrixHost()
{
    close();
    // No worker may be left waiting for room in the inbox while it is
    // stopped. Then the tool: its workers are stopped before the library's
    // code, the inbox and the analyser go away. QLibrary leaves the library
    // loaded.
    m_inbox.stopWaiting();
    if (m_tool)
        m_deleteTool(m_tool);
    m_tool = nullptr;
    m_analysis.reset();
}

QStringList CKestrixHost::defaultLibraryPaths()
{
    // QLibrary adds the platform's prefix and suffix and, where libraries
    // carry one, the SOVERSION (libkestrix.so.2, kestrix.dll): the name a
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
            m_library.setFileNameAndVersion(candidate, KESTRIX_SOVERSION);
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
    auto createAnalysis = reinterpret_cast<AnalysisCreateFunction>(m_library.resolve("AnalysisCreate"));
    if (!create || !m_deleteTool) {
        *error =
            QStringLiteral("the library %1 has no SerialPortCreate and SerialPortDelete").arg(m_library.fileName());
        return false;
    }
    if (!createAnalysis) {
        *error = QStringLiteral("the library %1 is older than this program: it makes no packet analyser")
                     .arg(m_library.fileName());
        return false;
    }
    m_tool = create();
    if (!m_tool) {
        *error = QStringLiteral("the library %1 could not create a tool").arg(m_library.fileName());
        return false;
    }

    auto *limit = qobject_cast<IKestrixReceiveLimit *>(m_tool);
    if (!limit) {
        m_deleteTool(m_tool);
        m_tool = nullptr;
        *error = QStringLiteral("the library %1 is older than this program: it keeps no receive limit")
                     .arg(m_library.fileName());
        return false;
    }

    m_analysis.reset(createAnalysis(nullptr));
    if (!m_analysis) {
        m_deleteTool(m_tool);
        m_tool = nullptr;
        *error = QStringLiteral("the library %1 could not create a packet analyser").arg(m_library.fileName());
        return false;
    }
    // Bound before the port opens: the scanner and the parser already run.
    limit->setReceiveLimit(ReceiveLimit);
    limit->setReceiveConsumer(this);
    m_analysis->payloadCallBack().Bind(&m_inbox, &CWorkerInbox::takePacket);
    m_tool->m_frameCallBack.Bind(&m_inbox, &CWorkerInbox::takeFrame);
    connectTool();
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
    // The bytes of each read go to the packet parser and the inbox on the
    // read pump's own thread, as they come off the line: however busy this
    // thread is, the parser never sees a pause the line did not make.
    connect(m_tool, SIGNAL(sendShowData(QByteArray)), this, SLOT(onSendShowData(QByteArray)), Qt::DirectConnection);
    queued(SIGNAL(CallBackPullData(QByteArray)), SLOT(onCallBackPullData(QByteArray)));
}

bool CKestrixHost::open(const QString &portName, qint32 baudRate)
{
    if (!m_tool)
        return false;
    // What came in late from the port before, if anything did, is reported
    // before this one opens.
    deliver(-1);
    m_open = m_tool->openPort(portName, QString::number(baudRate));
    m_sendNums.restart();
    // Collected only while there is something to collect: an idle host with
    // its port closed does not wake up every 10 ms.
    if (m_open)
        m_inboxTimer.start(InboxIntervalMs);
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
    // A read the tool had in hand when the port closed may still be on its
    // way; its count (recvData) comes queued after its bytes. Without waiting for it, its bytes would be
    // reported (and captured) with a count that arrives after the summary.
    constexpr int InHandWaitMs = 1000;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        deliver(-1);
        if (m_counts.bytesIn >= m_bytesShown.load(std::memory_order_acquire) || waited.elapsed() >= InHandWaitMs)
            break;
        QThread::msleep(1);
    }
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
    publish(CHostEventBatch::of(sent));
    return true;
}

bool CKestrixHost::sendPacket(const SSendCommand &command)
{
    const SPacketHeader header {command.code, static_cast<quint16>(command.bytes.size())};
    const QByteArray packet = buildPacket(header, reinterpret_cast<const quint8 *>(command.bytes.constData()));
    return !packet.isEmpty() && m_tool->sendByteArray(packet);
}

qint64 CKestrixHost::parserBacklog() const
{
    return m_analysis ? m_analysis->unparsedSize() : 0;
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

void CKestrixHost::deliver(qint64 turnMs)
{
    QElapsedTimer turn;
    turn.start();
    for (bool first = true;; first = false) {
        if (m_nextTaken == m_taken.size()) {
            // Looked at before the take: a read or a packet still on its way
            // to the inbox then is in one of these.
            const bool nothingMoreToCome =
                !m_open && m_readsInHand.load(std::memory_order_acquire) == 0 && parserBacklog() == 0;
            m_counts.framesCountedByTool = m_framesCountedByTool.load(std::memory_order_relaxed);
            m_inbox.takeInto(m_taken);
            m_nextTaken = 0;
            const CWorkerInbox::Dropped dropped = m_inbox.dropped();
            m_counts.framesDropped = dropped.frames;
            m_counts.packetsDropped = dropped.packets;
            m_counts.bytesDropped = dropped.readBytes;
            if (m_taken.isEmpty()) {
                // Closed, and the parser's last packets are in: the timer
                // stops until the next open.
                if (nothingMoreToCome)
                    m_inboxTimer.stop();
                return;
            }
        }
        if (turnMs >= 0 && !first && turn.elapsed() >= turnMs) {
            // The rest in the next turn of the event loop; the workers wait
            // for room in the inbox meanwhile, or thin it out.
            m_nextTurn.start();
            return;
        }
        // Taken off before it is handed out: a receiver that drains the host
        // meanwhile goes on with the batch after it.
        const int from = m_nextTaken;
        m_nextTaken = qMin(m_taken.size(), from + BatchEvents);
        const CHostEventBatch batch(m_taken, from, m_nextTaken);
        for (const SHostEvent &received : batch) {
            if (received.kind == SHostEvent::Kind::FrameIn)
                ++m_counts.framesIn;
            else if (received.kind == SHostEvent::Kind::PacketIn)
                ++m_counts.packetsIn;
        }
        publish(batch);
    }
}

void CKestrixHost::publish(const CHostEventBatch &batch)
{
    emit hostEvents(batch);
    // A signal an event costs a flood of frames a good part of this thread's
    // time even with nothing connected to it.
    static const QMetaMethod oneAtATime = QMetaMethod::fromSignal(&CKestrixHost::hostEvent);
    if (!isSignalConnected(oneAtATime))
        return;
    for (const SHostEvent &event : batch)
        emit hostEvent(event);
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
    // On the read pump's thread, as the bytes come off the line; neither
    // the inbox nor the parser makes it wait.
    m_bytesShown.fetch_add(data.size(), std::memory_order_acq_rel);
    m_readsInHand.fetch_add(1, std::memory_order_acq_rel);
    m_inbox.takeBytes(data);
    m_analysis->recvDataByCOM(data);
    m_readsInHand.fetch_sub(1, std::memory_order_acq_rel);
}

qint64 CKestrixHost::untakenBytes()
{
    // A host that thins its events out never holds the line for them.
    const qint64 unread = m_inbox.whenFull() == CWorkerInbox::WhenFull::Wait ? m_inbox.readBytesWaiting() : 0;
    return m_analysis->unparsedSize() + unread;
}

void CKestrixHost::receiveHeld(bool held)
{
    // A pause of the line the parser must not take for a silence, which
    // would drop the packet in hand.
    m_analysis->setInputHeld(held);
}

void CKestrixHost::onCallBackPullData(QByteArray data)
{
    m_counts.bytesQueued += data.size();
    SHostEvent sent = SHostEvent::now(SHostEvent::Kind::BytesOut);
    sent.bytes = data;
    publish(CHostEventBatch::of(sent));
}
