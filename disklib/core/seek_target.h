// Where a seek of a whole-drive file lands: the rules both kinds of whole-drive file share.
#pragma once

#include <cstdint>

namespace drelmo {

// The new position for `offset` from `origin` (0 start, 1 current, 2 end) on a file of `length`
// bytes at `position`; -1 when it would leave [0, length].
inline int64_t SeekTarget(int64_t position, int64_t length, int32_t offset, int32_t origin) {
    const int64_t delta = offset;
    if (origin == 0) return delta >= 0 && delta <= length ? delta : -1;
    if (origin == 1) {
        const bool inside = (delta >= 0 && delta <= length - position) || (delta < 0 && -delta <= position);
        return inside ? position + delta : -1;
    }
    return delta <= 0 && -delta <= length ? length + delta : -1;
}

}  // namespace drelmo
