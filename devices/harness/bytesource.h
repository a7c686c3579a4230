// SPDX-License-Identifier: MIT
#ifndef BYTESOURCE_H
#define BYTESOURCE_H

#include <kestrix/ikestrix.h>

// Bytes for the frame scanner to step over, without a port or a thread: it
// serves receivedSize and takeBytes from a stream the caller keeps, up to the
// bytes that have arrived so far; swapFrame and swapWord are those of the
// tool it is given. Everything else is unused by the scanner.
//
// Can be made once and reset for every stream: a fuzzer's harness is not
// what is under test, and a QObject built and torn down per input costs a
// good part of each run.
class ByteSource : public IKestrix
{
public:
    explicit ByteSource(IKestrix &swapper)
        : m_swapper(swapper)
    {
    }

    void reset(const char *stream)
    {
        m_stream = stream;
        m_arrived = 0;
        m_taken = 0;
    }
    void arrive(int count) { m_arrived += count; }
    int taken() const { return m_taken; }

    int receivedSize() override { return m_arrived - m_taken; }
    bool takeBytes(QByteArray &out, int count) override
    {
        if (count > m_arrived - m_taken)
            return false;
        count = qMax(count, 0);
        if (out.size() != count)
            out.resize(count);
        // A loop rather than memcpy, whose sanitizer interceptor costs more
        // than the one byte of a header step.
        char *to = out.data();
        for (int i = 0; i < count; ++i)
            to[i] = m_stream[m_taken + i];
        m_taken += count;
        return true;
    }
    bool swapFrame(SComFrame *frame) override { return m_swapper.swapFrame(frame); }
    bool swapWord(quint16 *word) override { return m_swapper.swapWord(word); }

    void closePort() override { }
    bool openPort(const QString &, const QString &) override { return false; }
    bool isOpened() override { return false; }
    QByteArray receivedData() override { return QByteArray(m_stream + m_taken, m_arrived - m_taken); }
    bool takeByte(char *, int) override { return false; }
    bool clearAll() override { return true; }
    bool clearBuffers() override { return true; }
    bool sendBytes(int, const char *) override { return false; }
    bool sendByteArray(const QByteArray &) override { return false; }
    bool sendFrame(const SComFrame *) override { return false; }

private:
    IKestrix &m_swapper;
    const char *m_stream = nullptr;
    int m_arrived = 0;
    int m_taken = 0;
};

#endif // BYTESOURCE_H
