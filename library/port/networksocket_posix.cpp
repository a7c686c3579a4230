// SPDX-License-Identifier: MIT
#include "port/networksocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace NetworkSocket {

// Applies TCP options and a half-close to a descriptor that is already connected, compiling in
// each tuning option only where the system's headers define it.
bool keepAlive(qintptr descriptor)
{
    const int fd = static_cast<int>(descriptor);
    const auto set = [fd](int level, int name, int value) {
        return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
    };
    bool ok = set(SOL_SOCKET, SO_KEEPALIVE, 1);
#if defined(TCP_KEEPIDLE)
    // The call stands before && ok, so each option is still tried after an earlier one was
    // refused.
    ok = set(IPPROTO_TCP, TCP_KEEPIDLE, KeepAliveIdleS) && ok;
#elif defined(TCP_KEEPALIVE)
    ok = set(IPPROTO_TCP, TCP_KEEPALIVE, KeepAliveIdleS) && ok; // macOS's name for it
#endif
#if defined(TCP_KEEPINTVL)
    ok = set(IPPROTO_TCP, TCP_KEEPINTVL, KeepAliveIntervalS) && ok;
#endif
#if defined(TCP_KEEPCNT)
    ok = set(IPPROTO_TCP, TCP_KEEPCNT, KeepAliveProbes) && ok;
#endif
#if defined(TCP_USER_TIMEOUT)
    // This option takes milliseconds, unlike the seconds above: (5 + 2 * 3) * 1000 = 11000.
    ok = set(IPPROTO_TCP, TCP_USER_TIMEOUT, UnacknowledgedLimitMs) && ok;
#endif
    return ok;
}

bool shutdownSending(qintptr descriptor)
{
    return ::shutdown(static_cast<int>(descriptor), SHUT_WR) == 0;
}

} // namespace NetworkSocket
