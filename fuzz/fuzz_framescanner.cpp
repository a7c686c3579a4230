// SPDX-License-Identifier: MIT
// The frame scanner over arbitrary bytes, offered in arbitrary chunks.
//
// Input: one byte that seeds the chunk sizes, then the byte stream, of which
// the first MaxStream bytes are scanned. Every frame the scanner reports must
// pass its checksum and must be, in wire order, exactly the 24 stream bytes
// that end where the scanner stopped.
#include "bytesource.h"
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

// Made once and reset for every input.
ByteSource &source()
{
    static ByteSource instance(tool());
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
