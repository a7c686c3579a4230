// SPDX-License-Identifier: MIT
#include "csimulatedstream.h"

#include "devicewire.h"

#include <array>
#include <cmath>

namespace {

constexpr quint8 SyncByte = DeviceWire::Sync1;
constexpr int WavePeriod = 64; // steps

// Data values near the sync byte are nudged off it; waveforms lose one value
// in 256, and the host's parsers never see a false start.
quint8 clearByte(quint8 byte)
{
    return byte == SyncByte ? static_cast<quint8>(SyncByte + 1) : byte;
}

quint16 clearWord(quint16 word)
{
    return static_cast<quint16>(clearByte(static_cast<quint8>(word >> 8)) << 8 | clearByte(static_cast<quint8>(word)));
}

bool isDue(int every, quint32 step, quint32 phase)
{
    return every > 0 && step % static_cast<quint32>(every) == phase % static_cast<quint32>(every);
}

// A frame whose checksum itself comes out as the sync byte gets its last word
// changed until it does not.
QByteArray clearFrame(DeviceWire::SFrameFields fields, int checksumError)
{
    QByteArray bytes = DeviceWire::frame(fields, checksumError);
    while (!DeviceWire::isClearOfSync(bytes)) {
        fields.words[7] = clearWord(static_cast<quint16>(fields.words[7] + 1));
        bytes = DeviceWire::frame(fields, checksumError);
    }
    return bytes;
}

} // namespace

CSimulatedStream::CSimulatedStream(const Settings &settings)
    : m_settings(settings)
{
}

QVector<CSimulatedStream::Item> CSimulatedStream::nextStep()
{
    QVector<Item> items;
    if (isDue(m_settings.noiseEvery, m_step, 1))
        items.append({Kind::Noise, noise(), 0});

    Item frame {Kind::Frame, goodFrame(), 0};
    if (isDue(m_settings.splitEvery, m_step, 3))
        frame.splitAt = 1 + static_cast<int>(m_step % (DeviceWire::FrameSize - 1));
    items.append(frame);

    if (isDue(m_settings.badChecksumEvery, m_step, 2))
        items.append({Kind::BadFrame, badFrame(), 0});
    if (isDue(m_settings.packetEvery, m_step, 0))
        items.append({Kind::Packet, nextPacket(), 0});

    ++m_step;
    return items;
}

QByteArray CSimulatedStream::goodFrame() const
{
    // A counter and a few waveforms over a period of 64 steps; the sine and
    // cosine come from a table, since flooding the device makes a million
    // frames a second.
    struct SWave
    {
        std::array<quint16, WavePeriod> sine;
        std::array<quint16, WavePeriod> cosine;
    };
    static const SWave wave = [] {
        SWave table {};
        for (int i = 0; i < WavePeriod; ++i) {
            const double phase = 2.0 * M_PI * i / WavePeriod;
            table.sine[static_cast<size_t>(i)] = static_cast<quint16>(std::lround(32768.0 + 30000.0 * std::sin(phase)));
            table.cosine[static_cast<size_t>(i)] =
                static_cast<quint16>(std::lround(32768.0 + 30000.0 * std::cos(phase)));
        }
        return table;
    }();
    const size_t phase = m_step % WavePeriod;
    DeviceWire::SFrameFields fields;
    fields.data0 = clearByte(static_cast<quint8>(m_step));
    fields.words[0] = clearWord(static_cast<quint16>(m_step));
    fields.words[1] = clearWord(wave.sine[phase]);
    fields.words[2] = clearWord(wave.cosine[phase]);
    const quint32 ramp = m_step % 64;
    fields.words[3] = clearWord(static_cast<quint16>((ramp < 32 ? ramp : 64 - ramp) * 2000)); // triangle
    fields.words[4] = clearWord(static_cast<quint16>(ramp * 1000)); // sawtooth
    fields.words[5] = clearWord(ramp < 32 ? 0x0FFF : 0x0100); // square
    fields.words[6] = clearWord(static_cast<quint16>(m_step >> 16));
    fields.words[7] = 0;
    return clearFrame(fields, 0);
}

QByteArray CSimulatedStream::badFrame() const
{
    DeviceWire::SFrameFields fields;
    fields.data0 = 0xBD;
    fields.words[0] = clearWord(static_cast<quint16>(m_step));
    return clearFrame(fields, 1);
}

QByteArray CSimulatedStream::nextPacket() const
{
    // Codes whose high byte is not 0x00, so that no packet opens like a frame
    // header; payloads of 0 to 12 bytes.
    static const quint16 codes[] = {0x0101, 0x0202, 0x0303, 0x1001};
    const quint32 packetIndex = m_step / static_cast<quint32>(qMax(1, m_settings.packetEvery));
    const quint16 code = codes[packetIndex % 4];
    QByteArray payload;
    const int length = static_cast<int>(packetIndex % 13);
    for (int i = 0; i < length; ++i)
        payload.append(static_cast<char>(clearByte(static_cast<quint8>(packetIndex + 31 * i))));
    QByteArray bytes = DeviceWire::packet(code, payload);
    // A CRC that comes out as the sync byte: change the payload until it does not.
    while (!DeviceWire::isClearOfSync(bytes)) {
        payload.append('\x55');
        bytes = DeviceWire::packet(code, payload);
    }
    return bytes;
}

QByteArray CSimulatedStream::noise()
{
    QByteArray bytes;
    const int length = 1 + static_cast<int>(m_step % 7);
    for (int i = 0; i < length; ++i) {
        m_random ^= m_random << 13;
        m_random ^= m_random >> 17;
        m_random ^= m_random << 5;
        bytes.append(static_cast<char>(clearByte(static_cast<quint8>(m_random))));
    }
    return bytes;
}
