// The packet state machine over arbitrary bytes and passes.
//
// Input: records of [control][length][length bytes]. Each record is one pass
// that feeds its bytes, preceded by (control % 16) passes without bytes, so
// the idle limit is crossed as often as not. Every packet delivered, built
// again from its header and payload, must be exactly the stream bytes that
// end with the byte that completed it.
#include "common/cpacketparser.h"
#include "common/packetformat.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CPacketParser parser;
    QByteArray stream;
    size_t at = 0;
    while (at + 2 <= size) {
        const unsigned emptyPasses = data[at] % 16;
        const size_t length = qMin<size_t>(data[at + 1], size - at - 2);
        at += 2;
        for (unsigned i = 0; i < emptyPasses; ++i)
            parser.beginPass();
        parser.beginPass();
        for (size_t i = 0; i < length; ++i, ++at) {
            stream.append(static_cast<char>(data[at]));
            if (!parser.feed(data[at]))
                continue;
            const SPacketHeader header = parser.header();
            if (header.m_length > PacketFormat::MaxReceivedPayload)
                std::abort();
            const QByteArray rebuilt = buildPacket(header, parser.payload());
            if (rebuilt.size() > stream.size()
                || std::memcmp(rebuilt.constData(), stream.constData() + stream.size() - rebuilt.size(),
                               static_cast<size_t>(rebuilt.size()))
                       != 0)
                std::abort();
        }
    }
    return 0;
}
