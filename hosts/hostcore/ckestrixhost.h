// SPDX-License-Identifier: MIT
#ifndef CKESTRIXHOST_H
#define CKESTRIXHOST_H

#include "chosteventbatch.h"
#include "crunningcount.h"
#include "cworkerinbox.h"
#include "hostevent.h"
#include "sendcommand.h"

#include <kestrix/ikestrixanalysis.h>
#include <kestrix/ikestrixline.h>
#include <kestrix/ikestrixreceivelimit.h>
#include <kestrix/kestrix.h>

#include <QLibrary>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

// The host side of our programs, as a real host does it: loads the library by
// file name, resolves its entry points, connects the tool's seven signals
// by signature (queued into this object's thread, but recvNum, which comes
// once per frame and is counted where it is emitted, and sendShowData, see
// below), binds the frame callback, and opens the port. Packets to send are
// built with the wire format's builder and queued like any other bytes.
//
// Everything of the library comes from the one copy it loads: the tool from
// SerialPortCreate, the packet analyser from AnalysisCreate. The program
// links nothing of it, so a library given by path (the monitor's --library)
// is the only one in the process.
//
// The bytes of each read (sendShowData) are taken on the tool's read pump
// thread: they go to a packet analyser and into the inbox there and then.
// The library keeps the bound (IKestrixReceiveLimit, ReceiveLimit): this host
// tells it what waits for the parser and, when every frame is to be seen,
// what reads wait in the inbox, and the library's read pump leaves the line
// alone while that, or what the scanner has not scanned, reaches the limit.
// The line then holds the device back, so the bytes not yet parsed or scanned
// stay bounded in every stream, and the parser is told the pause is the
// host's, so that it never drops a packet for it.
//
// Everything it reports comes out on the thread that owns it, twice over: in
// batches (hostEvents(), one signal for up to BatchEvents events) and one
// event at a time (hostEvent()), the same events in the same order. A
// receiver connects to one of the two: one signal a batch costs a flood of
// frames next to nothing, one an event costs a signal per frame. Frames,
// packets and the bytes read reach it from the library's worker threads
// through a CWorkerInbox, collected every few milliseconds and handed out in
// turns of a few milliseconds each, so that a slow receiver slows the line
// rather than this thread's event loop. It is collected from open() until,
// after the close, the parser's last packets are in: with its port closed
// the host does not wake up.
//
// Main thread only: create, use and destroy it on the thread that runs the
// event loop.
class CKestrixHost : public QObject, private IKestrixReceiveConsumer
{
    Q_OBJECT

public:
    // Received bytes that wait for the scanner, or for this host's parser or
    // inbox, beyond which the library holds the line: a few of the read
    // pump's passes at the fastest line, so that the bound slows no reader
    // that keeps up.
    static constexpr qint64 ReceiveLimit = 4 * 1024 * 1024;

    using Counts = SHostCounts;

    // The most events one hostEvents() carries: the main thread looks at its
    // clock between two batches (see deliver()).
    static constexpr int BatchEvents = 1024;

    // What the inbox does when this thread falls behind: hold the library
    // back (every frame is seen) or thin the frames out (see CWorkerInbox).
    explicit CKestrixHost(CWorkerInbox::WhenFull whenFull = CWorkerInbox::WhenFull::Wait,
                          int inboxCapacity = CWorkerInbox::DefaultCapacity, QObject *parent = nullptr);
    ~CKestrixHost() override;

    // Loads the library from the file at libraryPath, or from the first of
    // defaultLibraryPaths() that loads when it is empty, and creates the
    // tool. False with a one-line reason.
    bool load(const QString &libraryPath, QString *error);
    // Where a host of ours looks for the library, without the platform's
    // prefix and suffix: beside the running program (the build tree, a
    // Windows install), then in the library folder of the prefix it is
    // installed in.
    static QStringList defaultLibraryPaths();
    // The file the library was loaded from, once it was.
    QString libraryFileName() const { return m_library.fileName(); }

    bool open(const QString &portName, qint32 baudRate);
    void close();
    // Counts and reports now what the tool said and delivered before this
    // call (its signals, which arrive queued, and the inbox): for counts that
    // are final right after close().
    void drain();
    bool isOpen() const { return m_open; }

    // Sends bytes, text, a frame or a packet and reports it (but not a piece
    // of something larger); a file is for the caller to read and send in
    // pieces. False when the tool refused it: the port is not open (any more).
    bool send(const SSendCommand &command);

    // The tool's line extension; null before load() or when the library
    // has none (see CHostLine).
    IKestrixLine *line() const { return qobject_cast<IKestrixLine *>(m_tool); }

    // Counted as the events are handed out: a receiver of hostEvents() finds
    // the whole batch counted, one of hostEvent() the rest of its batch too.
    const Counts &counts() const { return m_counts; }
    // Bytes received and not yet run through the packet parser.
    qint64 parserBacklog() const;

    // Where the received bytes are now, for telling what is on its way from
    // what was lost. Each backlog is read before the count found behind it,
    // so that a frame or packet not yet counted lies in bytes that are
    // counted as waiting (or in the one being taken apart).
    struct SPipeline
    {
        qint64 bytesRead = 0; // reported read (recvData) and taken on this thread
        qint64 unscannedBytes = 0; // of those, waiting in the tool for the frame scanner
        qint64 framesFound = 0; // by the scanner (recvNum), summed over every open
        // Of the bytes read, not yet run through the packet parser. The tool
        // reports a read's bytes (sendShowData, which feeds the parser) before
        // their count (recvData), so the bytes read are all the parser's to
        // take.
        qint64 unparsedBytes = 0;
        qint64 packetsFound = 0; // by the parser
    };
    SPipeline pipeline() const;

signals:
    // The events from the last batch on, oldest first.
    void hostEvents(const CHostEventBatch &batch);
    // The same events as hostEvents(), one at a time, right after their batch.
    void hostEvent(const SHostEvent &event);
    // The tool reported count more of the queued bytes (BytesOut) written,
    // oldest first; counts().bytesOut already holds them.
    void bytesWritten(int count);

private slots:
    // The tool's signals, queued into this thread.
    void onComRecive();
    void onRecvData(int size);
    void onSendData(int size);
    void onSendNum(int num);
    void onRecvNum(int num); // on the tool's scanner thread
    void onSendShowData(QByteArray data); // on the tool's read pump thread
    void onCallBackPullData(QByteArray data);

private:
    void connectTool();
    // What the library asks on its read pump's thread.
    qint64 untakenBytes() override;
    void receiveHeld(bool held) override;
    // Hands out what the inbox holds, for at most turnMs (all of it for a
    // negative turnMs), and leaves the rest for the next turn.
    void deliver(qint64 turnMs);
    // Emits hostEvents() with the batch, then hostEvent() with each of its
    // events (when anything listens to that).
    void publish(const CHostEventBatch &batch);
    bool sendPacket(const SSendCommand &command);

    QLibrary m_library;
    SerialPortDeleteFunction m_deleteTool = nullptr;
    IKestrix *m_tool = nullptr;
    CWorkerInbox m_inbox; // outlives the tool and the analyser, which call into it
    // The inbox's other buffer, between two takes. Read only (constData()):
    // the batches handed out share it, and a receiver may keep one.
    QVector<SHostEvent> m_taken;
    int m_nextTaken = 0; // in m_taken: the next event to hand out
    QTimer m_inboxTimer; // from open() until, after the close, the last event is handed out
    QTimer m_nextTurn; // the rest of m_taken, once the event loop has run
    // Reads in onSendShowData whose bytes are not yet with the parser: set on
    // the read pump's thread, read by the main thread.
    std::atomic<int> m_readsInHand {0};
    // Bytes of every read handed to onSendShowData, on the read pump's
    // thread; each read's recvData, which counts it, comes after. drain()
    // waits for the two to agree.
    std::atomic<qint64> m_bytesShown {0};
    std::unique_ptr<IKestrixAnalysis> m_analysis; // from the loaded library
    bool m_open = false;
    CRunningCount m_sendNums; // the tool's sendNum
    // recvNum, on the scanner's thread; its sum is read by the main thread.
    CRunningCount m_recvNums; // scanner thread only
    std::atomic<qint64> m_framesCountedByTool {0};
    Counts m_counts;
};

#endif // CKESTRIXHOST_H
