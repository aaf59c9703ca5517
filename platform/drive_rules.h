// The rule every drive backend applies to a request before touching its bytes: whole sectors at
// sector positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drive.h"

namespace platform {

// True when the request starts on a sector boundary and covers whole sectors.
inline bool wholeSectors(uint64_t offset, size_t count) {
    return offset % kSectorSize == 0 && count % kSectorSize == 0;
}

}  // namespace platform
