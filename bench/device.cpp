// SPDX-License-Identifier: MIT
#include "device.h"

#include "framebytes.h"
#include "measure.h"
#include "waituntil.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <random>
#include <vector>

namespace Bench {

namespace Streams {

// Splits the sequence low word first: 0x00012345 puts 0x2345 in words[0] and 0x0001 in words[1].
// Both sequenceOf functions rely on this order.
QByteArray frame(quint32 sequence)
{
    FrameBytes::Words words {};
    words[0] = static_cast<quint16>(sequence & 0xFFFF);
    words[1] = static_cast<quint16>(sequence >> 16);
    words[7] = 0x55AA;
    return FrameBytes::frame(static_cast<quint8>(sequence), words);
}

QByteArray frames(int mib)
{
    // Rounds down to whole frames: 1 MiB gives 43690 frames, 16 bytes short of the full size. The
    // product is an int, so mib must stay below 2048.
    const int count = mib * 1024 * 1024 / FrameSize;
    QByteArray bytes;
    bytes.reserve(count * FrameSize);
    for (int i = 0; i < count; ++i)
        bytes += frame(static_cast<quint32>(i));
    return bytes;
}

QByteArray noise(int size, quint32 seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes) {
        auto value = static_cast<quint8>(random());
        // Replacing 0xCA, the first byte of a frame header, keeps a parser from finding a frame
        // start inside the noise.
        byte = static_cast<char>(value == 0xCA ? 0x5C : value);
    }
    return bytes;
}

QByteArray mix(int mib, int &frameCount)
{
    const int size = mib * 1024 * 1024;
    const QByteArray filler = noise(size, 7);
    std::mt19937 random(11);
    QByteArray bytes;
    bytes.reserve(size + FrameSize);
    frameCount = 0;
    int fillerAt = 0;
    while (bytes.size() < size) {
        bytes += frame(static_cast<quint32>(frameCount++));
        const int gap = static_cast<int>(random() % 48);
        bytes.append(filler.constData() + fillerAt, gap);
        // The wrap keeps fillerAt at or below size - 65, so even the longest gap of 47 bytes ends
        // inside the filler.
        fillerAt = (fillerAt + gap) % (size - 64);
    }
    return bytes;
}

} // namespace Streams

quint32 sequenceOfHostFrame(const quint16 *words)
{
    return static_cast<quint32>(words[0]) | static_cast<quint32>(words[1]) << 16;
}

quint32 sequenceOfWireFrame(const char *frame)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(frame);
    // Wire words are big-endian from byte 8: 23 45 00 01 gives low 0x2345 and high 0x0001, hence
    // 0x00012345.
    const quint32 low = static_cast<quint32>(bytes[8]) << 8 | bytes[9];
    const quint32 high = static_cast<quint32>(bytes[10]) << 8 | bytes[11];
    return low | high << 16;
}

// The thread starts in the initialiser list, so m_thread must stay declared after the atomics it
// writes. The closure owns the bytes but only refers to device, which must outlive the writer.
PtyWriter::PtyWriter(CPtyDevice &device, QByteArray bytes)
    : m_thread([this, &device, bytes = std::move(bytes)] {
        m_startedNs = nowNs();
        m_succeeded = device.write(bytes, 120000);
    })
{
}

PtyWriter::~PtyWriter()
{
    join();
}

void PtyWriter::join()
{
    // Lets the destructor join again after an explicit join(), as joining a finished handle twice
    // would throw.
    if (m_thread.joinable())
        m_thread.join();
}

PtyDrain::PtyDrain(CPtyDevice &device, qint64 count)
    : m_thread([this, fd = device.masterFd(), count] {
        std::vector<char> chunk(1 << 16);
        while (!m_stop && m_received < count) {
            pollfd pfd {fd, POLLIN, 0};
            // The 50 ms limit lets the loop notice m_stop on a silent line; without it the
            // destructor could wait forever.
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd, chunk.data(), chunk.size());
            if (n > 0) {
                m_received += n;
                m_lastByteNs = nowNs();
            }
        }
        // Set after the last timestamp is stored, so once wait() returns true, lastByteNs() is
        // final.
        m_done = true;
    })
{
}

PtyDrain::~PtyDrain()
{
    m_stop = true;
    m_thread.join();
}

bool PtyDrain::wait(int timeoutMs)
{
    return waitUntil([this] { return m_done.load(); }, timeoutMs);
}

RawPort::RawPort(const CPtyDevice &device)
{
    if (!device.isValid()) {
        m_failure = device.errorString();
        return;
    }
    // The device side already set the line raw; termios belongs to the line.
    m_fd = ::open(device.portName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (m_fd < 0)
        m_failure = QStringLiteral("cannot open %1").arg(device.portName());
}

RawPort::~RawPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ToolOnPty::ToolOnPty(CPtyDevice &device)
    : m_device(device)
{
    // A direct connection runs the lambda on the emitting thread without needing an event loop,
    // which is why m_lastRecvNum is atomic.
    QObject::connect(
        &m_tool, &IKestrix::recvNum, &m_tool, [this](int count) { m_lastRecvNum = count; }, Qt::DirectConnection);
}

bool ToolOnPty::open()
{
    return m_tool.openPort(m_device.portName(), QStringLiteral("115200"));
}

} // namespace Bench
