// SPDX-License-Identifier: MIT
#include <kestrixwire/frameprotocol.h>

#include <cstddef>

// Sums the frame from m_data0 to its end, so the checksum field stays outside its own sum.
quint8 calcCheckSum(SComFrame *frame)
{
    if (!frame)
        return 0;
    const auto *bytes = reinterpret_cast<const quint8 *>(frame);
    quint8 sum = 0;
    for (std::size_t i = offsetof(SComFrame, m_data0); i < sizeof(SComFrame); ++i)
        sum = static_cast<quint8>(sum + bytes[i]);
    frame->m_checkSum = sum;
    return sum;
}

bool verifyCheckSum(SComFrame *frame)
{
    if (!frame)
        return false;
    // Saved first, because calcCheckSum overwrites m_checkSum with the computed value.
    const quint8 received = frame->m_checkSum;
    return calcCheckSum(frame) == received;
}
