// Encoded requests the protocol tests feed to buffers and sockets.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/requests.h"

namespace protocol {

// A read request of 100 bytes on `handle`.
inline std::vector<uint8_t> readRequest(uint32_t handle) {
    Request request;
    request.code = kReadFile;
    request.handle = handle;
    request.number = 100;
    return encodeRequest(request).value();
}

}  // namespace protocol
