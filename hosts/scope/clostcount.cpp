// SPDX-License-Identifier: MIT
#include "clostcount.h"

#include <algorithm>

namespace {

// Compares what the device sent with what the host found since start(), takes off the most that
// the bytes still under way could hold, and reports the smaller of the last two results.
constexpr qint64 FrameBytes = 24;
constexpr qint64 ShortestPacketBytes = 8; // header and CRC, no payload

// The most items that fit in so many bytes, a part counting as one.
qint64 atMostIn(qint64 bytes, qint64 itemBytes)
{
    // Rounds up: 25 bytes of 24-byte items give (25 + 23) / 24 = 2.
    return bytes <= 0 ? 0 : (bytes + itemBytes - 1) / itemBytes;
}

} // namespace

void CLostCount::start(const CKestrixHost::SPipeline &host)
{
    m_start = host;
    m_looked = false;
    m_last = SLost();
}

CLostCount::SLost CLostCount::update(const CKestrixHost::SPipeline &host, const SDeviceCounts &device)
{
    const qint64 read = host.bytesRead - m_start.bytesRead;
    const qint64 scanned = read - host.unscannedBytes;
    const qint64 parsed = read - host.unparsedBytes;

    SLost now;
    now.frames = device.goodFramesSent() - (host.framesFound - m_start.framesFound)
                 - atMostIn(device.bytesSent - scanned, FrameBytes);
    now.packets = device.goodPacketsSent() - (host.packetsFound - m_start.packetsFound)
                  - atMostIn(device.bytesSent - parsed, ShortestPacketBytes);
    now.frames = std::max<qint64>(0, now.frames);
    now.packets = std::max<qint64>(0, now.packets);

    SLost lost;
    if (m_looked) {
        lost.frames = std::min(now.frames, m_last.frames);
        lost.packets = std::min(now.packets, m_last.packets);
    }
    m_looked = true;
    // The look's own result is kept, not the reported minimum, so that a lasting loss gets
    // through: looks of 1, 3 and 3 report 0, 1 and 3.
    m_last = now;
    return lost;
}
