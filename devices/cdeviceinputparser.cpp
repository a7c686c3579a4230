#include "cdeviceinputparser.h"

#include "devicewire.h"

namespace {

quint8 byteAt(const QByteArray &bytes, int index)
{
    return static_cast<quint8>(bytes.at(index));
}

bool isFrameStart(const QByteArray &bytes)
{
    return bytes.size() >= 4 && byteAt(bytes, 2) == 0x00 && byteAt(bytes, 3) == 0x14;
}

bool packetCheckHolds(const QByteArray &packet)
{
    const int covered = packet.size() - 4;  // code, length, payload
    const auto *bytes = reinterpret_cast<const quint8 *>(packet.constData());
    return bytes[packet.size() - 2] == 0x00 && bytes[packet.size() - 1] == DeviceWire::crc8(bytes + 2, covered);
}

} // namespace

QVector<CDeviceInputParser::Item> CDeviceInputParser::feed(const QByteArray &bytes)
{
    m_pending.append(bytes);
    return parse();
}

QVector<CDeviceInputParser::Item> CDeviceInputParser::expireStalled()
{
    if (m_pending.isEmpty())
        return {};
    m_pending.remove(0, 1);
    ++m_strayBytes;
    return parse();
}

int CDeviceInputParser::neededForFront() const
{
    if (m_pending.size() < 4)
        return 0;
    if (isFrameStart(m_pending))
        return DeviceWire::FrameSize;
    if (m_pending.size() < 6)
        return 0;
    const int length = byteAt(m_pending, 4) << 8 | byteAt(m_pending, 5);
    return length > DeviceWire::MaxPacketPayload ? -1 : length + DeviceWire::PacketOverhead;
}

QVector<CDeviceInputParser::Item> CDeviceInputParser::parse()
{
    QVector<Item> items;
    for (;;) {
        // Skip to the next sync pair.
        while (!m_pending.isEmpty() && byteAt(m_pending, 0) != DeviceWire::Sync1) {
            m_pending.remove(0, 1);
            ++m_strayBytes;
        }
        if (m_pending.size() < 2)
            return items;
        if (byteAt(m_pending, 1) != DeviceWire::Sync2) {
            m_pending.remove(0, 1);
            ++m_strayBytes;
            continue;
        }
        const int needed = neededForFront();
        if (needed < 0) {
            // A length no host would send: not a packet start after all.
            m_pending.remove(0, 1);
            ++m_strayBytes;
            continue;
        }
        if (needed == 0 || m_pending.size() < needed)
            return items;

        const QByteArray item = m_pending.left(needed);
        m_pending.remove(0, needed);
        if (isFrameStart(item)) {
            const bool good = byteAt(item, 6) == DeviceWire::frameChecksum(item);
            items.append({good ? Kind::Frame : Kind::BadFrame, item});
        } else {
            items.append({packetCheckHolds(item) ? Kind::Packet : Kind::BadPacket, item});
        }
    }
}
