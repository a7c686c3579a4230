// SPDX-License-Identifier: MIT
#include "ccapturefile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Caps a single read, so the buffer grows by at most this much between two checks of the line
// limit.
constexpr qint64 ReadBlock = 4 * 1024 * 1024;

// The lines of a device, read in large blocks: each with where it starts in
// the device and whether its end was there, at most maxLine bytes long.
class CLineReader
{
public:
    explicit CLineReader(QIODevice &device)
        : m_device(device)
    {
    }

    enum class Result { Line, End, TooLong, Failed };

    // On Line, line comes without its '\n' and ended is false only for a last line that has none.
    // TooLong can come before the line's end was found, with the outputs untouched, so the caller
    // has to stop there.
    Result next(int maxLine, QByteArray *line, qint64 *offset, bool *ended)
    {
        for (;;) {
            const int end = m_buffer.indexOf('\n', m_scanFrom);
            if (end >= 0) {
                const int size = end - m_start;
                *offset = m_bufferOffset;
                *line = m_buffer.mid(m_start, size);
                *ended = true;
                // The extra 1 is the '\n'. This keeps m_bufferOffset the device position of
                // m_start: after a 5-byte line at 0, the next starts at 6.
                m_bufferOffset += size + 1;
                m_start = end + 1;
                m_scanFrom = m_start;
                return size > maxLine ? Result::TooLong : Result::Line;
            }
            const int unread = m_buffer.size() - m_start;
            // Checked before more is read, so a file without line ends is refused instead of being
            // pulled into memory whole.
            if (unread > maxLine)
                return Result::TooLong;
            // All that is buffered has been searched; the next search begins at the new bytes, so
            // a line spanning many blocks is not scanned again from its start.
            m_scanFrom = m_buffer.size();
            // No larger than what is there: a read allocates all it asks for.
            const QByteArray block = m_device.read(qBound<qint64>(4096, m_device.bytesAvailable(), ReadBlock));
            // An empty read is the end if the device says so or is sequential; otherwise it is a
            // read error.
            if (block.isEmpty()) {
                if (m_device.atEnd() || m_device.isSequential()) {
                    if (unread == 0)
                        return Result::End;
                    *offset = m_bufferOffset;
                    *line = m_buffer.mid(m_start);
                    *ended = false;
                    // Empties the reader, so that the call after an unended last line finds
                    // nothing unread and returns End.
                    m_bufferOffset += unread;
                    m_buffer.clear();
                    m_start = 0;
                    m_scanFrom = 0;
                    return Result::Line;
                }
                return Result::Failed;
            }
            // The lines read are dropped once per block, not once per line:
            // a remove moves all that follows.
            m_buffer.remove(0, m_start);
            // The positions move with the bytes: with m_start 100 and m_scanFrom 130, they become
            // 0 and 30.
            m_scanFrom -= m_start;
            m_start = 0;
            m_buffer += block;
        }
    }

private:
    QIODevice &m_device;
    QByteArray m_buffer;
    int m_start = 0; // m_buffer's lines before this were read
    qint64 m_bufferOffset = 0; // where m_buffer's unread bytes start in the device
    int m_scanFrom = 0; // m_buffer holds no line end from m_start to this
};

void chopCarriageReturn(QByteArray &line)
{
    if (line.endsWith('\r'))
        line.chop(1);
}

} // namespace

CCaptureFile::CCaptureFile() = default;
CCaptureFile::~CCaptureFile() = default;

bool CCaptureFile::open(const QString &path, qint32 rawBaudRate, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("there is no such file");
        return false;
    }
    if (info.isDir()) {
        *error = QStringLiteral("it is a folder");
        return false;
    }
    // Looked at before it is opened: a pipe with no one writing to it would
    // hold the open, and the run, for as long as no one does.
    if (!info.isFile()) {
        *error = QStringLiteral("it is not a regular file but a pipe or a device: a replay reads its file again as it "
                                "plays, so copy it into a file first");
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        *error = file->errorString();
        return false;
    }
    if (file->size() == 0 && !file->peek(1).isEmpty()) {
        *error = QStringLiteral("its size is not known before it is read (a file the system makes as it is read, "
                                "as in /proc): copy it into a file first");
        return false;
    }
    return open(std::move(file), rawBaudRate, error);
}

bool CCaptureFile::open(std::unique_ptr<QIODevice> device, qint32 rawBaudRate, QString *error)
{
    m_device = std::move(device);
    m_offsets.clear();
    m_lineSizes.clear();
    m_timesUs.clear();
    m_receivedBytes = 0;
    m_sentBytes = 0;
    m_warning.clear();
    m_lineRecords = 0;
    m_header = CaptureFormat::SHeader();
    m_header.baudRate = rawBaudRate;
    const QByteArray start = m_device->peek(CaptureFormat::MaxHeaderLine + 1);
    if (start.isEmpty()) {
        *error = QStringLiteral("the file is empty");
        return false;
    }
    m_kind = CaptureFormat::isCaptureStart(start) ? Kind::Capture : Kind::Raw;
    if (m_kind == Kind::Raw) {
        if (rawBaudRate <= 0) {
            *error = QStringLiteral("raw bytes need a baud rate to be paced at");
            return false;
        }
        m_receivedBytes = m_device->size();
        if (m_receivedBytes <= 0) {
            *error = QStringLiteral("the file is empty");
            return false;
        }
        if ((m_receivedBytes + rawPieceBytes() - 1) / rawPieceBytes() > MaxChunks) {
            *error = QStringLiteral("it is longer than a replay takes");
            return false;
        }
        return true;
    }
    return index(error);
}

bool CCaptureFile::index(QString *error)
{
    CLineReader reader(*m_device);
    QByteArray line;
    qint64 offset = 0;
    bool ended = false;
    qint64 lineNumber = 0;
    qint64 lastUs = 0;
    bool headerRead = false;
    CaptureFormat::SChunk chunk;
    for (;;) {
        const int maxLine = headerRead ? CaptureFormat::MaxChunkLine : CaptureFormat::MaxHeaderLine;
        const CLineReader::Result result = reader.next(maxLine, &line, &offset, &ended);
        if (result == CLineReader::Result::End)
            break;
        ++lineNumber;
        const QString where = QStringLiteral("line %1").arg(lineNumber);
        if (result == CLineReader::Result::Failed) {
            *error = QStringLiteral("%1: cannot read: %2").arg(where, m_device->errorString());
            return false;
        }
        if (result == CLineReader::Result::TooLong) {
            *error = QStringLiteral("%1 is longer than any capture line (%2 bytes)").arg(where).arg(maxLine);
            return false;
        }
        const int lineSize = line.size();
        chopCarriageReturn(line);
        QString why;
        if (!headerRead) {
            // A byte order mark and blank lines before the header, as an
            // editor may leave them.
            if (lineNumber == 1 && line.startsWith("\xEF\xBB\xBF"))
                line.remove(0, 3);
            if (line.trimmed().isEmpty())
                continue;
            if (!CaptureFormat::parseHeader(line, &m_header, &why)) {
                *error = ended ? QStringLiteral("%1: %2").arg(where, why)
                               : QStringLiteral("%1 is cut short: the capture ends in the middle of it").arg(where);
                return false;
            }
            headerRead = true;
            continue;
        }
        if (line.trimmed().isEmpty())
            continue;
        if (CaptureFormat::isCaptureStart(line)) {
            *error = QStringLiteral("%1 is another capture's header: a capture has one, at its start").arg(where);
            return false;
        }
        if (!CaptureFormat::parseChunk(line, &chunk, &why)) {
            if (ended) {
                *error = QStringLiteral("%1: %2").arg(where, why);
                return false;
            }
            // A last line whose end is missing was cut short (a full disk, a
            // program that died): what came before it plays. One that still
            // reads whole is kept.
            m_warning = QStringLiteral("line %1 is cut short (the capture ends in the middle of it): it is left out, "
                                       "the lines before it play")
                            .arg(lineNumber);
            break;
        }
        if (chunk.timeUs < lastUs) {
            *error = QStringLiteral("%1: the time goes backwards (%2 us after %3 us)")
                         .arg(where)
                         .arg(chunk.timeUs)
                         .arg(lastUs);
            return false;
        }
        lastUs = chunk.timeUs;
        if (chunk.direction == CaptureFormat::Direction::Line) {
            // A pseudo-terminal has no control lines to play them on: counted
            // and shown, not replayed.
            ++m_lineRecords;
            continue;
        }
        if (chunk.direction == CaptureFormat::Direction::Sent) {
            m_sentBytes += chunk.bytes.size();
            continue;
        }
        if (m_offsets.size() >= MaxChunks) {
            *error = QStringLiteral("it holds more than %1 received chunks, more than a replay takes").arg(MaxChunks);
            return false;
        }
        m_offsets.append(offset);
        m_lineSizes.append(lineSize);
        m_timesUs.append(chunk.timeUs);
        m_receivedBytes += chunk.bytes.size();
    }
    if (m_offsets.isEmpty()) {
        *error = QStringLiteral("the capture holds no received bytes: there is nothing to replay");
        return false;
    }
    return true;
}

// At 115200 baud, 11520 * 1000 / 1000000 gives 11 bytes; at 9600 the division gives 0, which the
// minimum raises to 1.
qint64 CCaptureFile::rawPieceBytes() const
{
    // 10 bits a byte at the baud rate; at least a byte a piece.
    return qMax<qint64>(1, static_cast<qint64>(m_header.baudRate) / 10 * RawPieceUs / 1000000);
}

int CCaptureFile::chunkCount() const
{
    if (m_kind == Kind::Capture)
        return m_offsets.size();
    return static_cast<int>((m_receivedBytes + rawPieceBytes() - 1) / rawPieceBytes());
}

// A raw piece's time is that of the bytes before it: at 115200 baud, piece 2 has 22 bytes before
// it and comes at 1909 us. The index is not checked here.
qint64 CCaptureFile::chunkTimeUs(int index) const
{
    if (m_kind == Kind::Capture)
        return m_timesUs.at(index);
    // Exact in 64 bits: at most MaxChunks pieces of at most baud/10000 bytes.
    return static_cast<qint64>(index) * rawPieceBytes() * 10 * 1000000 / m_header.baudRate;
}

int CCaptureFile::chunkAt(qint64 timeUs) const
{
    if (m_kind == Kind::Capture)
        return static_cast<int>(std::lower_bound(m_timesUs.begin(), m_timesUs.end(), timeUs) - m_timesUs.begin());
    // The first piece whose time is not before timeUs, without a search:
    // chunkTimeUs(i), i * perPiece / baud rounded down, is at least timeUs
    // exactly when i * perPiece is at least timeUs * baud. Exact in 64 bits
    // as chunkTimeUs is, for a time within the file.
    if (timeUs <= 0)
        return 0;
    if (timeUs > lengthUs())
        return chunkCount();
    const qint64 perPiece = rawPieceBytes() * 10 * 1000000;
    return static_cast<int>((timeUs * m_header.baudRate + perPiece - 1) / perPiece);
}

qint64 CCaptureFile::lengthUs() const
{
    const int count = chunkCount();
    // With no chunks there is no last index to ask for, and before an open the baud rate that
    // chunkTimeUs() divides by is 0.
    return count > 0 ? chunkTimeUs(count - 1) : 0;
}

bool CCaptureFile::readChunk(int index, QByteArray *bytes, QString *error)
{
    if (index < 0 || index >= chunkCount()) {
        *error = QStringLiteral("there is no chunk %1").arg(index);
        return false;
    }
    if (m_kind == Kind::Raw) {
        // The last piece may be short: of 25 bytes in pieces of 11, piece 2 starts at 22 and holds
        // 3.
        const qint64 start = index * rawPieceBytes();
        if (!m_device->seek(start)) {
            *error = QStringLiteral("cannot read the file again: %1").arg(m_device->errorString());
            return false;
        }
        *bytes = m_device->read(qMin(rawPieceBytes(), m_receivedBytes - start));
        if (bytes->isEmpty()) {
            *error = QStringLiteral("the file is shorter than when it was opened");
            return false;
        }
        return true;
    }
    if (!m_device->seek(m_offsets.at(index))) {
        *error = QStringLiteral("cannot read the file again: %1").arg(m_device->errorString());
        return false;
    }
    // As long as it was: a read allocates all it asks for.
    QByteArray line = m_device->read(m_lineSizes.at(index));
    chopCarriageReturn(line);
    CaptureFormat::SChunk chunk;
    QString why;
    // The line has to parse again as a received chunk with its indexed time, so an offset that now
    // lands elsewhere is refused and bytes stays untouched.
    if (!CaptureFormat::parseChunk(line, &chunk, &why) || chunk.timeUs != m_timesUs.at(index)
        || chunk.direction != CaptureFormat::Direction::Received) {
        *error = QStringLiteral("the file changed since it was opened");
        return false;
    }
    *bytes = std::move(chunk.bytes);
    return true;
}
