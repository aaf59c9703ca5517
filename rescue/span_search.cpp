/*
 * Turns map lookups into the spans the passes read. nextSpan asks the map for the nearest block of
 * a status in the pass's direction and clips it at position; sectorAt takes one sector from the
 * near edge of such a span.
 */
#include "span_search.h"

#include <algorithm>

namespace rescue {

std::optional<Span> nextSpan(const RescueMap& map, BlockStatus status, uint64_t position, bool backward) {
    if (backward) {
        if (position == 0)
            return std::nullopt;
        auto block = map.find(status, position, true);
        if (!block || block->position >= position)
            return std::nullopt;
        return Span{block->position, std::min(block->end(), position)};
    }
    auto block = map.find(status, position, false);
    if (!block || block->end() <= position)
        return std::nullopt;
    return Span{std::max(block->position, position), block->end()};
}

Span edgeOf(Span span, uint64_t length, bool fromEnd) {
    length = std::min(length, span.size());
    return fromEnd ? Span{span.end - length, span.end} : Span{span.begin, span.begin + length};
}

Span sectorAt(Span span, uint32_t sectorSize, bool fromEnd) {
    if (fromEnd) {
        // With 512-byte sectors, span [1000, 1600) gives [1536, 1600) from the end and [1000,
        // 1024) from the start, so a span off the sector grid is read up to the next boundary.
        uint64_t start = (span.end - 1) / sectorSize * sectorSize;
        return Span{std::max(start, span.begin), span.end};
    }
    uint64_t next = span.begin / sectorSize * sectorSize + sectorSize;
    return Span{span.begin, std::min(next, span.end)};
}

}  // namespace rescue
