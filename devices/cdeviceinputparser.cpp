// SPDX-License-Identifier: MIT
#include "cdeviceinputparser.h"

#include "devicewire.h"

namespace {

quint8 byteAt(const QByteArray &bytes, int index)
{
    // Where char is signed, bytes above 0x7F would otherwise turn negative and spoil the length
    // arithmetic.
    return static_cast<quint8>(bytes.at(index));
}

bool isFrameStart(const QByteArray &bytes)
{
    return bytes.size() >= 4 && byteAt(bytes, 2) == 0x00 && byteAt(bytes, 3) == 0x14;
}

bool packetCheckHolds(const QByteArray &packet)
{
    const int covered = packet.size() - 4; // code, length, payload
    const auto *bytes = reinterpret_cast<const quint8 *>(packet.constData());
    return bytes[packet.size() - 2] == 0x00 && bytes[packet.size() - 1] == DeviceWire::crc8(bytes + 2, covered);
}

} // namespace

void CDeviceInputParser::countReceived(Kind kind, SDeviceCounts &counts)
{
    switch (kind) {
    case Kind::Frame:
        ++counts.framesReceived;
        break;
    case Kind::Packet:
        ++counts.packetsReceived;
        break;
    case Kind::BadFrame:
        ++counts.badFramesReceived;
        break;
    case Kind::BadPacket:
        ++counts.badPacketsReceived;
        break;
    }
}

QVector<CDeviceInputParser::Item> CDeviceInputParser::feed(const QByteArray &bytes)
{
    m_pending.append(bytes);
    return parse();
}

QVector<CDeviceInputParser::Item> CDeviceInputParser::expireStalled()
{
    if (m_pending.isEmpty())
        return {};
    // Giving up one byte instead of all lets parse() find a complete item behind the truncated
    // one.
    m_pending.remove(0, 1);
    ++m_strayBytes;
    return parse();
}

int CDeviceInputParser::neededAt(int start) const
{
    const int available = m_pending.size() - start;
    if (available < 4)
        return 0;
    if (byteAt(m_pending, start + 2) == 0x00 && byteAt(m_pending, start + 3) == 0x14)
        return DeviceWire::FrameSize;
    if (available < 6)
        return 0;
    // High byte first: 01 02 gives 258. The limit keeps a chance sync pair in noise from holding
    // the parser up for as many as 65535 bytes.
    const int length = byteAt(m_pending, start + 4) << 8 | byteAt(m_pending, start + 5);
    return length > DeviceWire::MaxPacketPayload ? -1 : length + DeviceWire::PacketOverhead;
}

QVector<CDeviceInputParser::Item> CDeviceInputParser::parse()
{
    // Walks the bytes with an index and removes what it has read once at
    // the end: removing from the front byte by byte would move everything
    // behind each stray byte, quadratic in a burst of noise.
    QVector<Item> items;
    int start = 0;
    const auto skipOne = [&] {
        ++start;
        ++m_strayBytes;
    };
    for (;;) {
        // Skip to the next sync pair.
        const int sync = m_pending.indexOf(static_cast<char>(DeviceWire::Sync1), start);
        m_strayBytes += (sync < 0 ? m_pending.size() : sync) - start;
        start = sync < 0 ? m_pending.size() : sync;
        if (m_pending.size() - start < 2)
            break;
        if (byteAt(m_pending, start + 1) != DeviceWire::Sync2) {
            // The second byte may itself begin a real pair, as in CA CA 01, so one byte is
            // skipped, not two.
            skipOne();
            continue;
        }
        const int needed = neededAt(start);
        if (needed < 0) {
            // A length no host would send: not a packet start after all.
            skipOne();
            continue;
        }
        // start still points at the sync pair here, so the removal below keeps the partial item.
        if (needed == 0 || m_pending.size() - start < needed)
            break;

        const QByteArray item = m_pending.mid(start, needed);
        start += needed;
        if (isFrameStart(item)) {
            const bool good = byteAt(item, 6) == DeviceWire::frameChecksum(item);
            items.append({good ? Kind::Frame : Kind::BadFrame, item});
        } else {
            items.append({packetCheckHolds(item) ? Kind::Packet : Kind::BadPacket, item});
        }
    }
    m_pending.remove(0, start);
    return items;
}
