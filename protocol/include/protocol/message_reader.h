// Reading whole messages from a socket: bytes are gathered in the socket's receive buffer until
// the message at its front is complete. Bytes of a later message stay for the next call.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/local_socket.h"
#include "protocol/receive_buffer.h"

namespace protocol {

// The next whole message, taken from the buffer; nothing when it is malformed, the peer closed,
// or it is not complete within `limit`.
std::optional<std::vector<uint8_t>> readMessage(platform::LocalSocket& socket, ReceiveBuffer& buffer,
                                                std::chrono::milliseconds limit);

}  // namespace protocol
