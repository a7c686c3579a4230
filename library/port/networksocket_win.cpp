// SPDX-License-Identifier: MIT
#include "port/networksocket.h"

// In this order: Winsock 2 before windows.h, which would bring the first
// Winsock, and before what builds on it.
#include <winsock2.h>

#include <mstcpip.h>

namespace NetworkSocket {

bool keepAlive(qintptr descriptor)
{
    const SOCKET socket = static_cast<SOCKET>(descriptor);
    // Windows takes the idle time and the interval; it sends ten probes
    // (since Vista) before it drops the connection.
    tcp_keepalive settings {};
    settings.onoff = 1;
    settings.keepalivetime = KeepAliveIdleS * 1000;
    settings.keepaliveinterval = KeepAliveIntervalS * 1000;
    DWORD returned = 0;
    return ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr, nullptr)
           == 0;
}

bool shutdownSending(qintptr descriptor)
{
    return ::shutdown(static_cast<SOCKET>(descriptor), SD_SEND) == 0;
}

} // namespace NetworkSocket
