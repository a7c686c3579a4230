// SPDX-License-Identifier: MIT
#include "tool/cframescanner.h"

#include <kestrix/ikestrix.h>
#include <kestrixwire/frameprotocol.h>

#include <cstring>

namespace {

quint16 swapped(quint16 word)
{
    return static_cast<quint16>((word << 8) | (word >> 8));
}

// What the tool's own swapFrame does, without a call through the virtual
// table: the two bytes of each 16-bit field exchanged.
void swapFields(SComFrame &frame)
{
    frame.m_header1 = swapped(frame.m_header1);
    frame.m_header2 = swapped(frame.m_header2);
    for (quint16 &word : frame.m_words)
        word = swapped(word);
}

} // namespace

void CFrameScanner::matchHeaderByte(quint8 byte)
{
    m_state = (byte == FrameProtocol::Header[-m_state]) ? m_state - 1 : 0;
}

void CFrameScanner::fillFrame(const char *body, SComFrame &frame)
{
    frame.m_header1 = FrameProtocol::Header1;
    frame.m_header2 = FrameProtocol::Header2;
    std::memcpy(reinterpret_cast<char *>(&frame) + FrameProtocol::HeaderSize, body, FrameProtocol::BodySize);
}

CFrameScanner::Step CFrameScanner::step(IKestrix &source, SComFrame &frame)
{
    using namespace FrameProtocol;

    if (m_state <= 0 && m_state > -HeaderSize) {
        if (!source.takeBytes(m_chunk, 1))
            return Step::TookNothing;
        matchHeaderByte(static_cast<quint8>(*m_chunk.constData()));
        return Step::TookBytes;
    }

    if (m_state == -HeaderSize) {
        if (!source.takeBytes(m_chunk, BodySize))
            return Step::TookNothing;
        fillFrame(m_chunk.constData(), frame);
        source.swapFrame(&frame);
        m_state = 0;
        return verifyCheckSum(&frame) ? Step::FoundFrame : Step::TookBytes;
    }

    return Step::TookNothing;
}

int CFrameScanner::scan(const char *bytes, int size, QVector<SComFrame> &frames, int maxFrames)
{
    using namespace FrameProtocol;

    int at = 0;
    while (at < size) {
        if (m_state == 0) {
            // Every byte up to the next first header byte is dropped as step()
            // drops it, one at a time, with the state staying 0.
            const void *next = std::memchr(bytes + at, Header[0], static_cast<size_t>(size - at));
            if (!next)
                return size;
            at = static_cast<int>(static_cast<const char *>(next) - bytes) + 1;
            m_state = -1;
        } else if (m_state < 0 && m_state > -HeaderSize) {
            matchHeaderByte(static_cast<quint8>(bytes[at++]));
        } else if (m_state == -HeaderSize) {
            if (size - at < BodySize)
                break;
            SComFrame frame;
            fillFrame(bytes + at, frame);
            swapFields(frame);
            at += BodySize;
            m_state = 0;
            if (verifyCheckSum(&frame)) {
                frames.append(frame);
                if (frames.size() >= maxFrames)
                    break;
            }
        } else {
            break; // no such state; step() takes nothing in it either
        }
    }
    return at;
}
