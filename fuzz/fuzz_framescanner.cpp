// The frame scanner over arbitrary bytes, offered in arbitrary chunks.
//
// Input: one byte that seeds the chunk sizes, then the byte stream. Every
// frame the scanner reports must pass its checksum and must be, in wire
// order, exactly the 24 stream bytes that end where the scanner stopped.
#include "common/cbytequeue.h"
#include "tool/cframescanner.h"
#include "tool/cmyserialport.h"
#include "tool/frameprotocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Serves receivedSize and takeBytes from a queue the harness fills; swapFrame
// is the tool's own. Everything else is unused by the scanner.
class ByteSource : public IKestrix
{
public:
    explicit ByteSource(CMySerialPort &tool) : m_tool(tool) {}

    CByteQueue queue;

    int receivedSize() override { return queue.size(); }
    bool takeBytes(QByteArray &out, int count) override { return queue.takeBytes(out, count); }
    bool swapFrame(SComFrame *frame) override { return m_tool.swapFrame(frame); }

    void closePort() override {}
    bool openPort(const QString &, const QString &) override { return false; }
    bool isOpened() override { return false; }
    QByteArray receivedData() override { return queue.toByteArray(); }
    bool takeByte(char *, int) override { return false; }
    bool clearAll() override { return true; }
    bool clearBuffers() override { return true; }
    bool sendBytes(int, const char *) override { return false; }
    bool sendByteArray(const QByteArray &) override { return false; }
    bool swapWord(quint16 *word) override { return m_tool.swapWord(word); }
    bool sendFrame(const SComFrame *) override { return false; }

private:
    CMySerialPort &m_tool;
};

CMySerialPort &tool()
{
    static CMySerialPort instance; // never opened: its workers find nothing to do
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned chunkSeed = data[0];
    const auto *stream = reinterpret_cast<const char *>(data + 1);
    const int streamSize = static_cast<int>(size - 1);

    ByteSource source(tool());
    CFrameScanner scanner;
    int appended = 0;
    while (appended < streamSize) {
        chunkSeed = chunkSeed * 1103515245u + 12345u;
        const int chunk = qMin(streamSize - appended, 1 + static_cast<int>((chunkSeed >> 16) % 64));
        source.queue.append(QByteArray(stream + appended, chunk));
        appended += chunk;

        while (source.receivedSize() > 0) {
            SComFrame frame;
            const CFrameScanner::Step step = scanner.step(source, frame);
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
                source.swapWord(&word);
            const int end = appended - source.queue.size();
            if (end < 24 || std::memcmp(&wire, stream + end - 24, 24) != 0)
                std::abort();
        }
    }
    return 0;
}
