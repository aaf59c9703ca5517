// Finding the next piece of work in the map, in the direction a pass runs.
#pragma once

#include <cstdint>
#include <optional>

#include "rescue/mapfile.h"

namespace rescue {

// A byte range [begin, end).
struct Span {
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t size() const { return end - begin; }
    bool empty() const { return begin >= end; }
};

// The next bytes with `status` from `position` on: forward, the first such block ending after
// `position`, cut to start there; backward, the last one starting before `position`, cut to end
// there.
std::optional<Span> nextSpan(const RescueMap& map, BlockStatus status, uint64_t position, bool backward);

// The first `length` bytes of `span` (or, `fromEnd`, its last), or all of it when shorter.
Span edgeOf(Span span, uint64_t length, bool fromEnd);

// The sector at the edge of `span` (the first, or `fromEnd` the last), cut to the span: sector
// reads stay on sector boundaries even where a map's block does not.
Span sectorAt(Span span, uint32_t sectorSize, bool fromEnd);

}  // namespace rescue
