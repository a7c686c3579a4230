// SPDX-License-Identifier: MIT
#include "packets/cpacketparser.h"

#include <cstring>

// Leaves m_code, m_length and m_buffer as they are, so header() and payload() still describe a
// packet after feed() has restarted on completing it.
void CPacketParser::restart()
{
    m_state = AwaitSync1;
    m_storeIndex = 0;
}

void CPacketParser::beginPass()
{
    // A byte sets m_idle to 10; ten empty passes bring it to 0, and the eleventh beginPass() drops
    // the packet.
    if (m_idle > 0)
        --m_idle;
    else
        restart();
}

bool CPacketParser::feed(quint8 byte)
{
    m_idle = IdleLimit;

    switch (m_state) {
    case AwaitSync1:
        if (byte == PacketFormat::Sync1) {
            m_state = AwaitSync2;
            m_storeIndex = 0;
        }
        return false;
    case AwaitSync2:
        // A byte that breaks the pair is consumed, not tried as a new sync 1.
        m_state = (byte == PacketFormat::Sync2) ? AwaitCodeHigh : AwaitSync1;
        return false;
    case AwaitCodeHigh:
        store(byte);
        m_state = AwaitCodeLow;
        return false;
    case AwaitCodeLow:
        store(byte);
        m_state = AwaitLengthHigh;
        return false;
    case AwaitLengthHigh:
        store(byte);
        m_state = AwaitLengthLow;
        return false;
    case AwaitLengthLow:
        store(byte);
        // High byte first: 0x12 0x34 0x00 0x05 gives code 0x1234 and length 5.
        m_code = static_cast<quint16>(m_buffer[0] << 8 | m_buffer[1]);
        m_length = static_cast<quint16>(m_buffer[2] << 8 | m_buffer[3]);
        if (m_length > PacketFormat::MaxReceivedPayload) {
            // Its payload would run past the work buffer. Dropped here, its
            // bytes are scanned as noise.
            restart();
        } else if (m_length == 0) {
            // No payload byte will come, and in AwaitPayload the --m_remaining would wrap from 0
            // to 65535.
            m_state = AwaitCheckHigh;
        } else {
            m_remaining = m_length;
            m_state = AwaitPayload;
        }
        return false;
    case AwaitPayload:
        store(byte);
        if (--m_remaining == 0)
            m_state = AwaitCheckHigh;
        return false;
    case AwaitCheckHigh:
        m_check = static_cast<quint16>(byte << 8);
        m_state = AwaitCheckLow;
        return false;
    case AwaitCheckLow: {
        m_check = static_cast<quint16>(m_check | byte);
        // Sync and check bytes are never stored, so the check covers code, length and payload
        // only.
        const quint16 covered = static_cast<quint16>(PacketFormat::FieldsSize + m_length);
        const bool good = m_check == crc8(m_buffer.data(), covered);
        restart();
        m_idle = 0; // nothing left in progress for the idle count to keep alive
        return good;
    }
    }
    return false;
}

int CPacketParser::feed(const quint8 *data, int size, bool &found)
{
    found = false;
    if (size <= 0)
        return 0;
    // Set here because the bulk paths below bypass the single-byte feed().
    m_idle = IdleLimit;
    int at = 0;
    while (at < size) {
        if (m_state == AwaitSync1) {
            // Outside a packet only a sync 1 changes anything.
            const void *sync = std::memchr(data + at, PacketFormat::Sync1, static_cast<size_t>(size - at));
            if (!sync)
                return size;
            at = static_cast<int>(static_cast<const quint8 *>(sync) - data);
        } else if (m_state == AwaitPayload) {
            // A payload may span calls: with 100 bytes awaited and 30 at hand, 30 are copied and
            // 70 stay awaited.
            const int count = qMin<int>(m_remaining, size - at);
            std::memcpy(m_buffer.data() + m_storeIndex, data + at, static_cast<size_t>(count));
            m_storeIndex = static_cast<quint16>(m_storeIndex + count);
            m_remaining = static_cast<quint16>(m_remaining - count);
            at += count;
            if (m_remaining == 0)
                m_state = AwaitCheckHigh;
            // Back to the loop test first: the copy may have used the last byte, and data[at]
            // would lie past the end.
            continue;
        }
        if (feed(data[at++])) {
            // Stops here because the next packet's fields would overwrite m_buffer; the caller
            // feeds the rest from the returned count on.
            found = true;
            return at;
        }
    }
    return at;
}
