// SPDX-License-Identifier: MIT
#ifndef MQTTSOCKET_H
#define MQTTSOCKET_H

// The client library's socket, as far as the client needs it beyond the
// library: each platform its own file.
namespace MqttSocket {

// Shuts both ways of a connected socket without closing it, so that the
// library, which owns it, finds it lost at its next read and closes it
// itself. What waits in the system's buffers may still go out.
void cut(int socket);

} // namespace MqttSocket

#endif // MQTTSOCKET_H
