// SPDX-License-Identifier: MIT
#ifndef CSIMULATEDSTREAM_H
#define CSIMULATEDSTREAM_H

#include <QByteArray>
#include <QVector>

// What the simulated device sends of its own accord, one step at a time: each
// step is one good frame, with noise, a frame with a bad checksum or a packet
// around it as the settings ask.
//
// Every item keeps 0xCA out of its bytes after the sync pair (see
// DeviceWire::isClearOfSync), and noise holds no 0xCA at all, so a host that
// looks for frames and for packets in the same stream finds exactly the good
// frames and packets sent, whatever stands between them.
//
// Plain code: no thread, no I/O. Deterministic for given settings.
class CSimulatedStream
{
public:
    // Each cadence is "every n-th step"; 0 turns the item off.
    struct Settings
    {
        int noiseEvery = 5; // a few noise bytes before the frame
        int badChecksumEvery = 10; // a frame with a wrong checksum after it
        int splitEvery = 7; // the good frame goes out in two writes
        int packetEvery = 4; // a CRC-8 packet after it
    };

    enum class Kind { Frame, BadFrame, Packet, Noise };

    struct Item
    {
        Kind kind;
        QByteArray bytes;
        int splitAt = 0; // > 0: write bytes [0, splitAt) and the rest separately
    };

    explicit CSimulatedStream(const Settings &settings);

    // The items of the next step, in the order they go on the line.
    QVector<Item> nextStep();

private:
    QByteArray goodFrame() const;
    QByteArray badFrame() const;
    QByteArray nextPacket() const;
    QByteArray noise();

    Settings m_settings;
    quint32 m_step = 0;
    quint32 m_random = 0x2545F491; // xorshift state for the noise
};

#endif // CSIMULATEDSTREAM_H
