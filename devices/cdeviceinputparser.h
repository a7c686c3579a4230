// SPDX-License-Identifier: MIT
#ifndef CDEVICEINPUTPARSER_H
#define CDEVICEINPUTPARSER_H

#include "sdevicecounts.h"

#include <QByteArray>
#include <QVector>

// The simulated device's reading of what the host sends: frames and packets
// share the sync pair CA 01; a frame follows it with 00 14, anything else is
// a packet's code. Bytes outside both are stray.
//
// A frame or packet that stops arriving half way is given up once the
// caller reports it stalled (expireStalled), so that a truncated send does
// not hold back everything after it; its first byte then counts as stray and
// the rest is read again.
//
// Plain code: no thread, no I/O.
class CDeviceInputParser
{
public:
    enum class Kind { Frame, BadFrame, Packet, BadPacket };

    struct Item
    {
        Kind kind;
        QByteArray bytes; // the whole frame or packet as received
    };

    // Counts an item of this kind among the frames and packets received.
    static void countReceived(Kind kind, SDeviceCounts &counts);

    // Appends bytes and returns the frames and packets they complete.
    QVector<Item> feed(const QByteArray &bytes);
    // Gives up the item in progress, if any, and returns what the bytes after
    // its first complete.
    QVector<Item> expireStalled();

    bool hasPartial() const { return !m_pending.isEmpty(); }
    int strayBytes() const { return m_strayBytes; }

private:
    QVector<Item> parse();
    // Bytes the item at m_pending[start], a sync pair, needs in all; 0 while
    // that is not known yet, -1 when its length is more than any host sends.
    int neededAt(int start) const;

    QByteArray m_pending; // starts with the sync byte whenever it is not empty
    int m_strayBytes = 0;
};

#endif // CDEVICEINPUTPARSER_H
