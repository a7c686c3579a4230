// SPDX-License-Identifier: MIT
#ifndef CPACKETPARSER_H
#define CPACKETPARSER_H

#include <kestrix/spacketheader.h>
#include <kestrixwire/packetformat.h>

#include <array>

/// The receive state machine of the packet format: finds packets in a byte
/// stream, checks their CRC and hands out the good ones.
///
/// It is fed in passes. beginPass() marks the start of each pass over the
/// input; feed() takes the bytes one at a time, in the order received. A
/// packet that takes no byte for ten passes in a row is dropped, so a broken
/// packet does not swallow the next one.
///
/// Bad input is skipped without a trace: bytes outside a packet, a broken sync
/// pair, a length the work buffer cannot hold, a wrong check. A dropped
/// packet's bytes are not searched again for a sync pair.
///
/// Plain code: no thread, no lock. One thread drives an instance at a time.
class CPacketParser
{
public:
    /// Marks the beginning of a pass: counts the idle passes down, and drops a
    /// packet in progress once ten passes in a row took no byte.
    void beginPass();

    /// Takes the next byte of the stream. True when it completed a good packet,
    /// whose header() and payload() stay valid until the next feed().
    bool feed(quint8 byte);

    /// Takes the next bytes of the stream, the size bytes at data, exactly as
    /// that many single feeds would, but stops after a byte that completes a
    /// good packet: how many it took. found says whether it stopped for a
    /// packet (header() and payload() as above). Payloads are copied and noise
    /// is skipped in bulk rather than a byte at a time.
    int feed(const quint8 *data, int size, bool &found);

    /// Code and length of the packet a feed completed.
    SPacketHeader header() const { return {m_code, m_length}; }
    /// Its header().m_length payload bytes; nothing to read behind it for a
    /// length of 0.
    const quint8 *payload() const { return m_buffer.data() + PacketFormat::FieldsSize; }

private:
    enum State : quint8 {
        AwaitSync1,
        AwaitSync2,
        AwaitCodeHigh,
        AwaitCodeLow,
        AwaitLengthHigh,
        AwaitLengthLow,
        AwaitPayload,
        AwaitCheckHigh,
        AwaitCheckLow,
    };

    // Passes without a byte that a packet in progress survives, plus one.
    static constexpr quint16 IdleLimit = 10;

    void store(quint8 byte) { m_buffer[m_storeIndex++] = byte; }
    void restart();

    State m_state = AwaitSync1;
    quint16 m_idle = 0; // counted down once per pass, back to IdleLimit on every byte
    quint16 m_storeIndex = 0; // never beyond m_buffer: the length is checked before the payload
    quint16 m_code = 0;
    quint16 m_length = 0;
    quint16 m_remaining = 0; // payload bytes still awaited
    quint16 m_check = 0;
    // Code, length and payload of the packet in hand, as received.
    std::array<quint8, PacketFormat::WorkBufferSize> m_buffer {};
};

#endif // CPACKETPARSER_H
