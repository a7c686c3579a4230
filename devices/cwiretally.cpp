// SPDX-License-Identifier: MIT
#include "cwiretally.h"

#include "devicewire.h"

namespace {

// Counts frames and packets by running every byte through two independent state machines. Their
// progress lives in members, so an item may be split across calls of feed at any point, and
// neither machine steps back to reread a byte.
constexpr quint8 FrameHeader[] = {DeviceWire::Sync1, DeviceWire::Sync2, 0x00, 0x14};
constexpr int FieldsSize = 4; // code and length

} // namespace

void CWireTally::feed(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        frameByte(byte);
        packetByte(byte);
    }
}

void CWireTally::frameByte(quint8 byte)
{
    if (m_headerMatched < 4) {
        // A byte that breaks the match is not tried as a new start, even CA: the run CA CA 01 00
        // 14 matches nothing.
        m_headerMatched = byte == FrameHeader[m_headerMatched] ? m_headerMatched + 1 : 0;
        // The header counts towards the size but is not stored; the checksum only reads from byte
        // 7 on.
        m_frameSize = m_headerMatched;
        return;
    }
    m_frame[static_cast<std::size_t>(m_frameSize++)] = byte;
    if (m_frameSize < DeviceWire::FrameSize)
        return;
    ++(DeviceWire::frameChecksum(m_frame.data()) == m_frame[6] ? m_frames : m_badFrames);
    m_headerMatched = 0;
    m_frameSize = 0;
}

void CWireTally::packetByte(quint8 byte)
{
    switch (m_packetState) {
    case PacketState::Sync1:
        if (byte == DeviceWire::Sync1)
            m_packetState = PacketState::Sync2;
        return;
    case PacketState::Sync2:
        m_packetState = byte == DeviceWire::Sync2 ? PacketState::Fields : PacketState::Sync1;
        m_packetSize = 0;
        return;
    case PacketState::Fields: {
        m_packet[static_cast<std::size_t>(m_packetSize++)] = byte;
        if (m_packetSize < FieldsSize)
            return;
        const int length = m_packet[2] << 8 | m_packet[3];
        // 04 0E (1038) just fits m_packet; 04 0F is dropped here and counts as neither good nor
        // bad.
        if (length > DeviceWire::MaxPacketPayload) {
            m_packetState = PacketState::Sync1;
            return;
        }
        m_payloadLeft = length;
        // An empty payload must skip Payload, which takes a byte before it tests for the end.
        m_packetState = length > 0 ? PacketState::Payload : PacketState::CheckHigh;
        return;
    }
    case PacketState::Payload:
        m_packet[static_cast<std::size_t>(m_packetSize++)] = byte;
        if (--m_payloadLeft == 0)
            m_packetState = PacketState::CheckHigh;
        return;
    case PacketState::CheckHigh:
        m_checkHigh = byte;
        m_packetState = PacketState::CheckLow;
        return;
    case PacketState::CheckLow: {
        const bool good = m_checkHigh == 0 && byte == DeviceWire::crc8(m_packet.data(), m_packetSize);
        ++(good ? m_packets : m_badPackets);
        m_packetState = PacketState::Sync1;
        return;
    }
    }
}
