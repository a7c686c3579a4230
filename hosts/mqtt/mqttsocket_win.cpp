// SPDX-License-Identifier: MIT
#include "mqttsocket.h"

#include <winsock2.h>

namespace MqttSocket {

void cut(int socket)
{
    // libmosquitto hands a SOCKET over as an int.
    if (socket >= 0)
        ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

} // namespace MqttSocket
