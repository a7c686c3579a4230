// SPDX-License-Identifier: MIT
#ifndef CAPTUREFORMAT_H
#define CAPTUREFORMAT_H

#include <kestrix/ikestrixline.h>

#include <QByteArray>
#include <QString>

// A capture: every byte a host received and sent, in the chunks the library
// reported them, with the time each chunk came. One JSON object per line, so
// that grep and jq read it:
//
//   {"kestrixCapture":1,"program":"kestrix-monitor 1.0.0","port":"/dev/pts/3","baud":115200,"started":"..."}
//   {"us":10517,"rx":"ca01001414eb..."}
//   {"us":10601,"tx":"ca010014..."}
//
//   {"us":20002,"lines":["dtr","rts","cts"]}
//   {"us":30000,"line":"7E1","flow":"none"}
//
// The first line is the header: the format's version, the program that
// recorded it, the port, its baud rate, the line's framing ("line", as
// 8N1) and flow control ("flow": none, hard or soft), and the local time
// the capture began. Every other line is one chunk: "us", microseconds
// since the capture began (never less than the line before's), and "rx"
// (received) or "tx" (sent) with the bytes in hex; or a line record at its
// "us": the control lines that are on after the device changed one
// ("lines"), or the line's settings after the host changed them ("line"
// and "flow"). Keys a reader does not know are left alone; a version it
// does not know is refused. A header without "line" or "flow" was recorded
// before they were kept, at 8N1 without flow control, as every port ran.
//
// Plain code: no thread, no I/O.
namespace CaptureFormat {

constexpr int Version = 1;
// The key that makes a file's first line a capture's header.
constexpr char VersionKey[] = "kestrixCapture";
// A header line longer than this is not one: a file whose first line holds
// no VersionKey within it is raw bytes.
constexpr int MaxHeaderLine = 64 * 1024;
// The most bytes one chunk line carries. One chunk is what one read of the
// library reported, and the port stops reading while 16 MiB wait in it.
constexpr int MaxChunkBytes = 32 * 1024 * 1024;
constexpr int MaxChunkLine = 2 * MaxChunkBytes + 64;
// The latest time a chunk may have: some 31 years. A replay schedules each
// chunk in nanoseconds of a 64-bit clock, at as little as a quarter of the
// recorded pace: 4 * 10^18 ns, below 2^63 with room for the clock's own
// start. A capture with a later time is refused, however it would be played.
constexpr qint64 MaxTimeUs = 1000000000000000LL;

struct SHeader
{
    int version = Version;
    QString program; // "kestrix-monitor 1.0.0"
    QString port;
    qint32 baudRate = 0;
    SLineSettings line; // framing and flow control
    QString started; // ISO 8601 local time with its offset from UTC
};

// Received and sent bytes, or a record of the line (SChunk::line).
enum class Direction { Received, Sent, Line };

struct SLineRecord
{
    int lines = -1; // the control lines on (IKestrixLine bits); -1: not in it
    bool hasSettings = false;
    SLineSettings settings;
};

struct SChunk
{
    qint64 timeUs = 0;
    Direction direction = Direction::Received;
    QByteArray bytes; // Received and Sent
    SLineRecord line; // Line
};

// The header line, without its end.
QByteArray headerLine(const SHeader &header);
// One chunk's line, with its end, appended to out.
void appendChunkLine(QByteArray &out, qint64 timeUs, Direction direction, const QByteArray &bytes);
// One line record's line, with its end, appended to out.
void appendLineRecordLine(QByteArray &out, qint64 timeUs, const SLineRecord &record);

// Whether a file that starts with these bytes (its first line, or as much of
// it as MaxHeaderLine holds, after what leadingBytes() skips) is a capture
// rather than raw bytes.
bool isCaptureStart(const QByteArray &firstBytes);
// What a capture may have before its header and a reader skips: a UTF-8 byte
// order mark and blank lines, as an editor may leave them. Their size.
int leadingBytes(const QByteArray &firstBytes);

// Each false with what is wrong, in a few words ("\"rx\" is not hex").
bool parseHeader(const QByteArray &line, SHeader *header, QString *error);
bool parseChunk(const QByteArray &line, SChunk *chunk, QString *error);

} // namespace CaptureFormat

#endif // CAPTUREFORMAT_H
