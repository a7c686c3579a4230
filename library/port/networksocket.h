// SPDX-License-Identifier: MIT
#ifndef NETWORKSOCKET_H
#define NETWORKSOCKET_H

#include <QtGlobal>

// What a network port sets on its connected socket beyond what Qt offers,
// per system (networksocket_posix.cpp, networksocket_win.cpp), on the
// descriptor QAbstractSocket::socketDescriptor() gives.
namespace NetworkSocket {

// TCP keep-alive, so that a connection whose server vanished without a word
// (its machine lost power, a cable pulled, a NAT that forgot it) is found:
// the first probe after KeepAliveIdleS without traffic, then one every
// KeepAliveIntervalS, the connection dropped after KeepAliveProbes without
// an answer. Where the system has it (Linux), data sent and not
// acknowledged for UnacknowledgedLimitMs drops it too, which keep-alive
// alone does not while there is data in flight. On Linux a dead connection
// is so found within 11 s; on Windows, which sends ten probes, within 25 s.
constexpr int KeepAliveIdleS = 5;
constexpr int KeepAliveIntervalS = 2;
constexpr int KeepAliveProbes = 3;
constexpr int UnacknowledgedLimitMs = (KeepAliveIdleS + KeepAliveIntervalS * KeepAliveProbes) * 1000;

// Sets the above; false when the system refused one of them.
bool keepAlive(qintptr descriptor);

// Ends our direction of the connection (a FIN after what was sent), while
// the server's direction stays open to be read to its end.
bool shutdownSending(qintptr descriptor);

} // namespace NetworkSocket

#endif // NETWORKSOCKET_H
