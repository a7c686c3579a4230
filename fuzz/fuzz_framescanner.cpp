// The frame scanner over arbitrary bytes, offered in arbitrary chunks.
//
// Input: one byte that seeds the chunk sizes, then the byte stream, of which
// the first MaxStream bytes are scanned. Every frame the scanner reports must
// pass its checksum and must be, in wire order, exactly the 24 stream bytes
// that end where the scanner stopped.
#include "tool/cframescanner.h"
#include "tool/cmyserialport.h"

#include <kestrix/frameprotocol.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A longer stream shows the scanner nothing new: its state is the last few
// bytes and where the last chunk ended. Uncapped, libFuzzer kept inputs of
// thousands of bytes for the hit counts of the per-byte loops alone, and
// every run took as long.
constexpr int MaxStream = 1024;

CMySerialPort &tool()
{
    static CMySerialPort instance; // never opened: its workers find nothing to do
    return instance;
}

// Serves receivedSize and takeBytes from the input itself, up to the bytes
// that have arrived so far; swapFrame and swapWord are the tool's own.
// Everything else is unused by the scanner.
//
// Made once and reset for every input: the harness is not what is under
// test, and a QObject built and torn down per input cost a good part of
// each run.
class ByteSource : public IKestrix
{
public:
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
    bool swapFrame(SComFrame *frame) override { return tool().swapFrame(frame); }
    bool swapWord(quint16 *word) override { return tool().swapWord(word); }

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
    const char *m_stream = nullptr;
    int m_arrived = 0;
    int m_taken = 0;
};

ByteSource &source()
{
    static ByteSource instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned chunkSeed = data[0];
    const auto *stream = reinterpret_cast<const char *>(data + 1);
    const int streamSize = qMin(static_cast<int>(size - 1), MaxStream);

    ByteSource &bytes = source();
    bytes.reset(stream);
    CFrameScanner scanner;
    int arrived = 0;
    while (arrived < streamSize) {
        chunkSeed = chunkSeed * 1103515245u + 12345u;
        const int chunk = qMin(streamSize - arrived, 1 + static_cast<int>((chunkSeed >> 16) % 64));
        bytes.arrive(chunk);
        arrived += chunk;

        for (;;) {
            SComFrame frame;
            const CFrameScanner::Step step = scanner.step(bytes, frame);
            if (step == CFrameScanner::Step::TookNothing)
                break;
            if (step != CFrameScanner::Step::FoundFrame)
                continue;
            SComFrame check = frame;
            if (!verifyCheckSum(&check))
                std::abort();
            // In host order the header already reads CA 01 00 14 in memory;
            // only the data words go back to wire order.
            SComFrame wire = frame;
            for (quint16 &word : wire.m_words)
                bytes.swapWord(&word);
            const int end = bytes.taken();
            if (end < 24 || std::memcmp(&wire, stream + end - 24, 24) != 0)
                std::abort();
        }
    }
    return 0;
}
