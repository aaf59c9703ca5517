// Fuzzes the mapfile parser: whatever the text, a map it accepts covers its size with contiguous
// blocks whose neighbours differ, and reads back the same after being written out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rescue/mapfile.h"

namespace {

// Aborts unless blocks start at 0, follow each other with no gap or overlap, are non-empty, never
// share their neighbour's status, and end at the map's size. It also aborts unless the count of
// blocks that are neither Finished nor NonTried equals totals().badAreas.
void checkBlocks(const rescue::RescueMap& map) {
    uint64_t end = 0, bad = 0;
    const rescue::Block* before = nullptr;
    for (const rescue::Block& block : map.blocks()) {
        if (block.position != end || block.size == 0) std::abort();
        if (before != nullptr && before->status == block.status) std::abort();
        if (block.status != rescue::BlockStatus::Finished && block.status != rescue::BlockStatus::NonTried) ++bad;
        end = block.end();
        before = &block;
    }
    if (end != map.size() || bad != map.totals().badAreas) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<rescue::RescueMap> map = rescue::parseMapfile(text, error);
    if (!map) {
        // A rejected text must come with an error message; a failed parse with an empty error
        // aborts.
        if (error.empty()) std::abort();
        return 0;
    }
    checkBlocks(*map);
    // The write-out and reparse must give back the same block count, size, status line and each
    // block's position and status; block sizes then follow from the positions and the size.
    const std::optional<rescue::RescueMap> again =
        rescue::parseMapfile(rescue::formatMapfile(*map, "fuzz", "start", "doing"), error);
    if (!again || again->blocks().size() != map->blocks().size() || again->size() != map->size() ||
        again->currentPosition != map->currentPosition || again->phase != map->phase || again->pass != map->pass)
        std::abort();
    for (size_t index = 0; index < map->blocks().size(); ++index)
        if (again->blocks()[index].position != map->blocks()[index].position ||
            again->blocks()[index].status != map->blocks()[index].status)
            std::abort();
    return 0;
}
