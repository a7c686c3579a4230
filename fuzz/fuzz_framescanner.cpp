// SPDX-License-Identifier: MIT
// The frame scanner over arbitrary bytes, offered in arbitrary chunks.
//
// Input: one byte that seeds the chunk sizes, then the byte stream, of which
// the first MaxStream bytes are scanned. Every frame the scanner reports must
// pass its checksum and must be, in wire order, exactly the 24 stream bytes
// that end where the scanner stopped. Driven a take at a time and in place,
// it must find the same frames ending at the same bytes, and consume the
// same bytes into the same state.
#include "bytesource.h"
#include "tool/cframescanner.h"
#include "tool/cmyserialport.h"

#include "common/cbytequeue.h"
#include <kestrixwire/frameprotocol.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Made once and reset for every input.
ByteSource &source()
{
    static ByteSource instance(tool());
    return instance;
}

// A frame found, and where in the stream it ended.
struct Found
{
    SComFrame frame;
    int end;
};

void sameFrames(const std::vector<Found> &taken, const std::vector<Found> &scanned)
{
    if (taken.size() != scanned.size())
        std::abort();
    for (size_t i = 0; i < taken.size(); ++i) {
        if (taken[i].end != scanned[i].end || std::memcmp(&taken[i].frame, &scanned[i].frame, 24) != 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned seed = data[0];
    const auto *stream = reinterpret_cast<const char *>(data + 1);
    const int streamSize = qMin(static_cast<int>(size - 1), MaxStream);

    // A step at a time, as a derived tool is scanned.
    ByteSource &bytes = source();
    bytes.reset(stream);
    CFrameScanner scanner;
    std::vector<Found> taken;
    unsigned chunkSeed = seed;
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
            taken.push_back({frame, end});
        }
    }

    // In place, as the tool itself is scanned, over the same arrivals in
    // pieces of other sizes: a frame a scan, so that where each one ended
    // is where the scan stopped.
    CByteQueue buffer;
    CFrameScanner inPlace;
    QVector<SComFrame> frames;
    std::vector<Found> scanned;
    unsigned pieceSeed = seed ^ 0x5au;
    chunkSeed = seed;
    arrived = 0;
    int consumedTotal = 0;
    while (arrived < streamSize) {
        chunkSeed = chunkSeed * 1103515245u + 12345u;
        const int chunk = qMin(streamSize - arrived, 1 + static_cast<int>((chunkSeed >> 16) % 64));
        buffer.append(QByteArray::fromRawData(stream + arrived, chunk));
        arrived += chunk;
        int consumed = 0;
        do {
            pieceSeed = pieceSeed * 1103515245u + 12345u;
            const int piece = FrameProtocol::BodySize + static_cast<int>((pieceSeed >> 16) % 48);
            consumed = inPlace.scan(buffer.front(), qMin(buffer.size(), piece), frames, 1);
            buffer.drop(consumed);
            consumedTotal += consumed;
            for (const SComFrame &frame : qAsConst(frames))
                scanned.push_back({frame, consumedTotal});
            frames.clear();
        } while (consumed > 0 && !buffer.isEmpty());
    }

    sameFrames(taken, scanned);
    if (inPlace.state() != scanner.state() || consumedTotal != bytes.taken())
        std::abort();
    return 0;
}
