// SPDX-License-Identifier: MIT
#ifndef CWIRETALLY_H
#define CWIRETALLY_H

#include <QByteArray>
#include <QtGlobal>

#include <array>

// What a host finds in a stream of bytes it reads, counted by the wire's own
// rules, for a device that plays bytes it did not make (a replay) and so
// knows only what it wrote. A host reads the same bytes twice, each parser
// on its own, and so does this:
//
// - frames: the four header bytes CA 01 00 14 matched one at a time, a byte
//   that breaks a partial match consumed rather than tried as the first
//   header byte; then the 20 bytes after, whatever they are, good when
//   byte 6 is the sum of bytes 7 to 23;
// - packets: the sync pair CA 01 (a byte that breaks it consumed), code,
//   length, payload and a 16-bit check holding the CRC-8 of code, length and
//   payload; a length beyond what a host's receiver holds (1038) drops the
//   packet as soon as it has come, and the bytes after it are read anew.
//
// A host also drops a packet that stops arriving for about 100 ms; a stream
// played with its own spacing never pauses inside a packet that long unless
// the recording did.
//
// Plain code: no thread, no I/O.
class CWireTally
{
public:
    void feed(const QByteArray &bytes);

    qint64 frames() const { return m_frames; }
    qint64 badFrames() const { return m_badFrames; }
    qint64 packets() const { return m_packets; }
    qint64 badPackets() const { return m_badPackets; }

private:
    void frameByte(quint8 byte);
    void packetByte(quint8 byte);

    // Frames: header bytes matched (0 to 4), then the frame so far.
    int m_headerMatched = 0;
    std::array<quint8, 24> m_frame {};
    int m_frameSize = 0;
    qint64 m_frames = 0;
    qint64 m_badFrames = 0;

    // Packets: where in a packet the next byte goes.
    enum class PacketState { Sync1, Sync2, Fields, Payload, CheckHigh, CheckLow };
    PacketState m_packetState = PacketState::Sync1;
    // Code, length and payload, as received: what the check covers.
    std::array<quint8, 4 + 1038> m_packet {};
    int m_packetSize = 0;
    int m_payloadLeft = 0;
    quint8 m_checkHigh = 0;
    qint64 m_packets = 0;
    qint64 m_badPackets = 0;
};

#endif // CWIRETALLY_H
