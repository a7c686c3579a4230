// SPDX-License-Identifier: MIT
#ifndef KESTRIXWIRE_FRAMEPROTOCOL_H
#define KESTRIXWIRE_FRAMEPROTOCOL_H

#include <kestrix/scomframe.h>

// The fixed frame's layout and its checksum. Compiled into the library and
// into each host that checks frames itself: plain code, nothing exported.

/// The fixed 24-byte frame on the line: header 0xCA 0x01 0x00 0x14, length 20
/// and its complement, an additive checksum, a data byte and eight data words,
/// every 16-bit field high byte first.
namespace FrameProtocol {

constexpr int FrameSize = 24; ///< a frame's bytes
constexpr int HeaderSize = 4; ///< the header bytes that open it
constexpr int BodySize = FrameSize - HeaderSize; ///< the bytes after the header

/// The bytes that open every frame, as they stand on the line.
constexpr quint8 Header[HeaderSize] = {0xCA, 0x01, 0x00, 0x14};

constexpr quint16 Header1 = 0xCA01; ///< SComFrame::m_header1 as a host value
constexpr quint16 Header2 = 0x0014; ///< SComFrame::m_header2 as a host value
constexpr quint8 Length = 0x14; ///< SComFrame::m_length
constexpr quint8 LengthInv = static_cast<quint8>(~Length); ///< SComFrame::m_lengthInv

} // namespace FrameProtocol

/// The sum, modulo 256, of frame bytes 7 to 23, stored in m_checkSum and
/// returned. The same in wire order and in host order. Null gives 0.
quint8 calcCheckSum(SComFrame *frame);

/// True when m_checkSum holds the frame's checksum. Leaves the computed value
/// in m_checkSum. Null gives false.
bool verifyCheckSum(SComFrame *frame);

#endif // KESTRIXWIRE_FRAMEPROTOCOL_H
