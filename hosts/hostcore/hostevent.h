// SPDX-License-Identifier: MIT
#ifndef HOSTEVENT_H
#define HOSTEVENT_H

#include <kestrix/scomframe.h>
#include <kestrix/spacketheader.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One thing a host reports: what came in, what went out, and what
// happened to the port. Each carries the moment it happened.
struct SHostEvent
{
    enum class Kind {
        Info, // text
        Opened, // port, baudRate
        Lost, // port, text: why
        Reopened, // port, baudRate
        Warning, // text
        FrameIn, // frame
        PacketIn, // packet, bytes: payload
        BytesIn, // bytes
        BytesOut, // bytes
        FrameOut, // frame
        PacketOut, // packet, bytes: payload
        RawOut, // bytes
        Error, // text: what ended the run or kept it from starting
        TextOut, // bytes: text sent
        FileOut, // text: the file's path, count: its bytes, all sent
        // The device changed CTS, DSR, DCD or RI. count: the six control
        // lines as IKestrixLine bits, and those that changed shifted left by
        // LinesChangedShift.
        LinesChanged,
    };
    static constexpr int LinesChangedShift = 8;
    // A LinesChanged event's lines, and those of them that changed.
    int lines() const { return static_cast<int>(count & 0xFF); }
    int changedLines() const { return static_cast<int>((count >> LinesChangedShift) & 0xFF); }

    Kind kind = Kind::Info;
    // Milliseconds since the epoch, UTC: cheap to take on any thread; turned
    // into local time only where the event is shown.
    qint64 timeMs = 0;
    QString text;
    QString port;
    qint32 baudRate = 0;
    SComFrame frame {};
    SPacketHeader packet {};
    QByteArray bytes;
    qint64 count = 0;

    static SHostEvent now(Kind kind)
    {
        SHostEvent event;
        event.kind = kind;
        event.timeMs = QDateTime::currentMSecsSinceEpoch();
        return event;
    }
};

// What a host counted: kept on the host's thread.
struct SHostCounts
{
    qint64 bytesIn = 0; // read by the tool (recvData)
    qint64 bytesOut = 0; // reported written by the tool (sendData)
    qint64 bytesQueued = 0; // queued for sending (CallBackPullData)
    // Of those, still unwritten when the port closed, and dropped with the
    // tool's send buffer: they will never be reported written.
    qint64 bytesDiscarded = 0;
    qint64 reads = 0; // comRecive
    qint64 framesIn = 0;
    qint64 packetsIn = 0;
    qint64 framesOut = 0;
    qint64 packetsOut = 0;
    qint64 rawOut = 0; // bytes and text, pieces of files included
    // The tool's own counts, summed over every time the port was open: equal
    // to framesIn and to framesOut + packetsOut + rawOut.
    qint64 framesCountedByTool = 0; // recvNum
    qint64 sendsCountedByTool = 0; // sendNum
    // Dropped by an inbox that thins its events out, because the host's
    // thread fell behind (see CWorkerInbox): frames, packets, and the bytes
    // of reads (which the frames and packets in them still reached).
    qint64 framesDropped = 0;
    qint64 packetsDropped = 0;
    qint64 bytesDropped = 0;

    // Queued and not reported written (yet).
    qint64 bytesUnwritten() const { return bytesQueued - bytesOut; }
    // Queued, not reported written and not discarded: still on its way.
    qint64 bytesOnTheirWay() const { return bytesQueued - bytesDiscarded - bytesOut; }
};

#endif // HOSTEVENT_H
