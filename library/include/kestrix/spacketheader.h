// SPDX-License-Identifier: MIT
#ifndef SPACKETHEADER_H
#define SPACKETHEADER_H

#include <QtGlobal>

/// \file
/// SPacketHeader, the fields of a variable-length packet.

/// The code and payload length of one variable-length packet, in host order.
/// On the wire both fields travel high byte first; the packet format does the
/// conversion, so code that holds an SPacketHeader never swaps bytes.
struct SPacketHeader
{
    quint16 m_code; ///< carried from sender to receiver unchanged
    quint16 m_length; ///< number of payload bytes
};

#endif // SPACKETHEADER_H
