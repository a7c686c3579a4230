// SPDX-License-Identifier: MIT
#include "cbadframecount.h"

#include <kestrixwire/frameprotocol.h>

#include <cstring>

// Counts frames whose checksum fails in a byte stream that add() takes in pieces of any size. A
// search for the header comes first, then the rest of the frame gathers in m_frame, and both
// states last between calls. reset() also zeroes the count, while skip() keeps it and only gives
// up the frame in progress.
void CBadFrameCount::reset()
{
    m_matched = 0;
    m_filled = 0;
    m_bad = 0;
}

void CBadFrameCount::skip()
{
    m_matched = 0;
    m_filled = 0;
}

void CBadFrameCount::add(const QByteArray &bytes)
{
    using namespace FrameProtocol;
    const auto *data = reinterpret_cast<const quint8 *>(bytes.constData());
    const int size = bytes.size();
    auto *frame = reinterpret_cast<quint8 *>(&m_frame);
    int i = 0;
    while (i < size) {
        if (m_matched < HeaderSize) {
            // Most bytes start no header: skip to the next that could.
            if (m_matched == 0) {
                const void *next = std::memchr(data + i, Header[0], static_cast<size_t>(size - i));
                if (!next)
                    return;
                i = static_cast<int>(static_cast<const quint8 *>(next) - data);
            }
            const quint8 byte = data[i++];
            m_matched = byte == Header[m_matched] ? m_matched + 1 : 0;
            if (m_matched == HeaderSize) {
                std::memcpy(frame, Header, HeaderSize);
                m_filled = HeaderSize;
            }
            continue;
        }
        // Takes what the frame lacks or what the piece still holds, whichever is less: with 4
        // bytes filled and 6 left, it copies 6 and waits for 14 more.
        const int take = std::min(FrameSize - m_filled, size - i);
        std::memcpy(frame + m_filled, data + i, static_cast<size_t>(take));
        m_filled += take;
        i += take;
        if (m_filled < FrameSize)
            return;
        // The checksum is the same in wire order.
        if (!verifyCheckSum(&m_frame))
            ++m_bad;
        m_matched = 0;
    }
}
