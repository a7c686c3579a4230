// SPDX-License-Identifier: MIT
#include "mqttsocket.h"

#include <sys/socket.h>

namespace MqttSocket {

void cut(int socket)
{
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

} // namespace MqttSocket
