// SPDX-License-Identifier: MIT
#ifndef SCOMFRAME_H
#define SCOMFRAME_H

#include <QMetaType>
#include <QtGlobal>

#include <cstddef>

/// \file
/// SComFrame, the fixed frame on the line.

/// The fixed 24-byte frame exchanged with the device. Its bytes in memory are
/// the frame's bytes; 16-bit fields are big-endian on the wire and in host
/// order once the frame has been swapped (IKestrix::swapFrame).
struct SComFrame
{
    quint16 m_header1; ///< 0xCA01 as a host value
    quint16 m_header2; ///< 0x0014 as a host value
    quint8 m_length; ///< 20: the bytes after the four header bytes
    quint8 m_lengthInv; ///< ~m_length: 0xEB
    quint8 m_checkSum; ///< 8-bit sum of bytes 7 to 23
    quint8 m_data0; ///< data byte
    quint16 m_words[8]; ///< data words 1 to 8
};

// Hosts copy frames byte for byte, and the tool reads them straight off the
// wire: any padding would shift every field.
static_assert(sizeof(SComFrame) == 24, "SComFrame must be exactly 24 bytes");
static_assert(offsetof(SComFrame, m_length) == 4, "SComFrame layout");
static_assert(offsetof(SComFrame, m_checkSum) == 6, "SComFrame layout");
static_assert(offsetof(SComFrame, m_data0) == 7, "SComFrame layout");
static_assert(offsetof(SComFrame, m_words) == 8, "SComFrame layout");

Q_DECLARE_METATYPE(SComFrame)

#endif // SCOMFRAME_H
