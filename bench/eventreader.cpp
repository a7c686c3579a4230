// SPDX-License-Identifier: MIT
#include "eventreader.h"

#include "device.h"

namespace Bench {

namespace {

bool isFrameAt(const quint8 *bytes)
{
    if (bytes[0] != 0xCA || bytes[1] != 0x01 || bytes[2] != 0x00 || bytes[3] != 0x14)
        return false;
    // The checksum is the sum of bytes 7 to 23 modulo 256, held in byte 6.
    quint8 sum = 0;
    for (int i = 7; i < FrameSize; ++i)
        sum = static_cast<quint8>(sum + bytes[i]);
    return sum == bytes[6];
}

} // namespace

int parseFrames(const char *bytes, int size, const EventFrameReader::FrameHandler &onFrame)
{
    int at = 0;
    while (size - at >= FrameSize) {
        if (isFrameAt(reinterpret_cast<const quint8 *>(bytes) + at)) {
            onFrame(bytes + at);
            at += FrameSize;
        } else {
            // Moves one byte only, so a real frame starting inside a false header is still found.
            // With 50 bytes and their only frame at offset 2, the result is 27 and 23 bytes stay
            // pending.
            ++at;
        }
    }
    return at;
}

EventFrameReader::EventFrameReader(FrameHandler onFrame)
    : m_onFrame(std::move(onFrame))
{
    connect(&m_port, &QSerialPort::readyRead, this, &EventFrameReader::onReadyRead);
}

bool EventFrameReader::open(const QString &portName)
{
    m_port.setPortName(portName);
    m_port.setBaudRate(115200);
    return m_port.open(QIODevice::ReadOnly);
}

void EventFrameReader::onReadyRead()
{
    // A read may end mid-frame, so up to 23 unparsed bytes wait here for the next one.
    m_pending += m_port.readAll();
    const int done = parseFrames(m_pending.constData(), m_pending.size(), m_onFrame);
    m_pending.remove(0, done);
}

} // namespace Bench
