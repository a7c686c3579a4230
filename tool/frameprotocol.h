#ifndef FRAMEPROTOCOL_H
#define FRAMEPROTOCOL_H

#include "interface/kestrix_global.h"
#include "interface/scomframe.h"

// The fixed 24-byte frame on the line: header 0xCA 0x01 0x00 0x14, length 20
// and its complement, an additive checksum, a data byte and eight data words,
// every 16-bit field high byte first.
namespace FrameProtocol {

constexpr int FrameSize = 24;
constexpr int HeaderSize = 4;
constexpr int BodySize = FrameSize - HeaderSize;

// The bytes that open every frame, as they stand on the line.
constexpr quint8 Header[HeaderSize] = {0xCA, 0x01, 0x00, 0x14};

// The header words and length bytes as host values.
constexpr quint16 Header1 = 0xCA01;
constexpr quint16 Header2 = 0x0014;
constexpr quint8 Length = 0x14;
constexpr quint8 LengthInv = static_cast<quint8>(~Length);

} // namespace FrameProtocol

// The sum, modulo 256, of frame bytes 7 to 23, stored in m_checkSum and
// returned. The same in wire order and in host order. Null gives 0.
KESTRIX_EXPORT quint8 calcCheckSum(SComFrame *frame);

// True when m_checkSum holds the frame's checksum. Leaves the computed value
// in m_checkSum. Null gives false.
KESTRIX_EXPORT bool verifyCheckSum(SComFrame *frame);

#endif // FRAMEPROTOCOL_H
