// SPDX-License-Identifier: MIT
#ifndef FRAMEBYTES_H
#define FRAMEBYTES_H

// Frames as a device puts them on the line, for the tests, benchmarks and the
// soak run. They come from the simulated device's own wire code, which builds
// them from the format's definition, so that nothing checks the library
// against itself.

#include "devicewire.h"

#include <QByteArray>

namespace FrameBytes {

using Words = DeviceWire::Words;

inline QByteArray frame(quint8 data0, const Words &words = {}, int checksumError = 0)
{
    return DeviceWire::frame({data0, words}, checksumError);
}

inline QByteArray header()
{
    return frame(0).left(4);
}

// Bytes 4 to 23 of a frame: length, its complement, checksum, data byte and
// the eight words. The length bytes are outside the checksum, so any may be
// given.
inline QByteArray body(quint8 data0, const Words &words = {}, int checksumError = 0, quint8 length = 0x14,
                       quint8 lengthInv = 0xEB)
{
    QByteArray bytes = frame(data0, words, checksumError).mid(4);
    bytes[0] = static_cast<char>(length);
    bytes[1] = static_cast<char>(lengthInv);
    return bytes;
}

} // namespace FrameBytes

#endif // FRAMEBYTES_H
