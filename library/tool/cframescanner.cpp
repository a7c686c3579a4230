// SPDX-License-Identifier: MIT
#include "tool/cframescanner.h"

#include <kestrix/frameprotocol.h>
#include <kestrix/ikestrix.h>

#include <cstring>

CFrameScanner::Step CFrameScanner::step(IKestrix &source, SComFrame &frame)
{
    using namespace FrameProtocol;

    if (m_state <= 0 && m_state > -HeaderSize) {
        if (!source.takeBytes(m_chunk, 1))
            return Step::TookNothing;
        const auto byte = static_cast<quint8>(*m_chunk.constData());
        m_state = (byte == Header[-m_state]) ? m_state - 1 : 0;
        return Step::TookBytes;
    }

    if (m_state == -HeaderSize) {
        if (!source.takeBytes(m_chunk, BodySize))
            return Step::TookNothing;
        frame.m_header1 = Header1;
        frame.m_header2 = Header2;
        std::memcpy(reinterpret_cast<char *>(&frame) + HeaderSize, m_chunk.constData(), BodySize);
        source.swapFrame(&frame);
        m_state = 0;
        return verifyCheckSum(&frame) ? Step::FoundFrame : Step::TookBytes;
    }

    return Step::TookNothing;
}
