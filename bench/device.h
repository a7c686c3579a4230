// SPDX-License-Identifier: MIT
#ifndef BENCH_DEVICE_H
#define BENCH_DEVICE_H

#include "cptydevice.h"

#include "tool/cmyserialport.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

namespace Bench {

constexpr int FrameSize = 24;

// Byte streams a device might send, built with the tests' frame builder.
namespace Streams {

// Valid frames back to back, about mib MiB of them; frame i carries i in its
// first two data words.
QByteArray frames(int mib);
// Bytes that never contain 0xCA, so nothing in them starts a frame.
QByteArray noise(int size, quint32 seed);
// Valid frames with 0 to 47 bytes of noise between them, about half noise.
// frameCount receives the number of frames in it.
QByteArray mix(int mib, int &frameCount);
// One valid frame carrying sequence in its first two data words.
QByteArray frame(quint32 sequence);

} // namespace Streams

// The sequence number a frame from Streams carries, in host order (as the
// tool hands frames to its callback) and in wire order (as a reader finds it).
quint32 sequenceOfHostFrame(const quint16 *words);
quint32 sequenceOfWireFrame(const char *frame);

// Plays a device that sends bytes as fast as the line takes them, from a
// thread of its own; startedNs() is when the first write was issued.
class PtyWriter
{
public:
    PtyWriter(CPtyDevice &device, QByteArray bytes);
    ~PtyWriter();

    PtyWriter(const PtyWriter &) = delete;
    PtyWriter &operator=(const PtyWriter &) = delete;

    void join();
    bool succeeded() const { return m_succeeded; }
    qint64 startedNs() const { return m_startedNs; }

private:
    std::atomic<bool> m_succeeded {false};
    std::atomic<qint64> m_startedNs {0};
    std::thread m_thread;
};

// Plays a device that reads everything the host sends, from a thread of its
// own, until it has count bytes; lastByteNs() is when the last of them came.
class PtyDrain
{
public:
    PtyDrain(CPtyDevice &device, qint64 count);
    ~PtyDrain();

    PtyDrain(const PtyDrain &) = delete;
    PtyDrain &operator=(const PtyDrain &) = delete;

    // False when the bytes did not all arrive within timeoutMs.
    bool wait(int timeoutMs);
    qint64 lastByteNs() const { return m_lastByteNs; }
    qint64 received() const { return m_received; }

private:
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_done {false};
    std::atomic<qint64> m_received {0};
    std::atomic<qint64> m_lastByteNs {0};
    std::thread m_thread;
};

// The host's end of the pseudo-terminal, opened as a plain blocking file
// descriptor: what a program that uses no serial library at all would do.
class RawPort
{
public:
    explicit RawPort(const CPtyDevice &device);
    ~RawPort();

    RawPort(const RawPort &) = delete;
    RawPort &operator=(const RawPort &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // Why it is not: the device has no pseudo-terminal, or its end did not open.
    QString failure() const { return m_failure; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    QString m_failure;
};

// The tool on the host's end of a device, opened as a host opens it;
// recvNum is followed as a host would.
class ToolOnPty
{
public:
    explicit ToolOnPty(CPtyDevice &device);

    // Binds the frame callback, as a host does before it opens the port.
    template <class Sink>
    bool open(Sink *sink, void (Sink::*onFrame)(SComFrame))
    {
        m_tool.m_frameCallBack.Bind(sink, onFrame);
        return open();
    }
    bool open();

    CMySerialPort &tool() { return m_tool; }
    int lastRecvNum() const { return m_lastRecvNum; }

private:
    CPtyDevice &m_device;
    CMySerialPort m_tool;
    std::atomic<int> m_lastRecvNum {0};
};

} // namespace Bench

#endif // BENCH_DEVICE_H
