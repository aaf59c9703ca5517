// A stand-in for the map so the phases build and test before the map's own implementation is
// merged; that one replaces this file whole. Only what the phases and their tests use.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "rescue/mapfile.h"

namespace rescue {

// Starts with no blocks and size 0; setSize then appends one NonTried block over [0, size), so a
// size of 0 leaves the block list empty.
RescueMap::RescueMap(uint64_t size) {
    setSize(size);
}

void RescueMap::mark(uint64_t position, uint64_t size, BlockStatus status) {
    // The end is clipped to the map, so on a 100-byte map mark(90, 20, s) changes only bytes 90 to
    // 99.
    uint64_t end = std::min(size_, position + size);
    if (position >= end)
        return;
    std::vector<Block> result;
    // Pieces of size 0 are dropped, and a piece with the same status as the one before is merged
    // into it, so that neighbours never share a status.
    auto add = [&](Block block) {
        if (block.size == 0)
            return;
        if (!result.empty() && result.back().status == block.status)
            result.back().size += block.size;
        else
            result.push_back(block);
    };
    // The marked range is inserted once: before the first block that lies wholly after it, or in
    // place of the first block it overlaps.
    bool placed = false;
    for (const Block& b : blocks_) {
        if (b.end() <= position || b.position >= end) {
            if (b.position >= end && !placed) {
                add({position, end - position, status});
                placed = true;
            }
            add(b);
            continue;
        }
        // Example: blocks [0,100 '?'] and mark(40, 20, '+') give [0,40 '?'], [40,20 '+'] here and
        // below, then [60,40 '?'] from the tail.
        if (b.position < position)
            add({b.position, position - b.position, b.status});
        if (!placed) {
            add({position, end - position, status});
            placed = true;
        }
        if (b.end() > end)
            add({end, b.end() - end, b.status});
    }
    // Reached when no block ends after `position`, such as when setSize marks the bytes it has
    // just appended.
    if (!placed)
        add({position, end - position, status});
    blocks_ = std::move(result);
}

void RescueMap::setSize(uint64_t size) {
    if (size > size_) {
        uint64_t old = size_;
        // size_ is raised before mark() because mark() clips to it; marking the new block again
        // merges it into a NonTried last block, so a '?' map of 100 grown to 150 keeps one block
        // [0,150).
        blocks_.push_back({old, size - old, BlockStatus::NonTried});
        size_ = size;
        mark(old, size - old, BlockStatus::NonTried);
        return;
    }
    size_ = size;
    // Cutting drops blocks that start at or past the new size and shortens the last one kept:
    // [0,60 '+'], [60,40 '?'] cut to 50 leaves [0,50 '+'].
    while (!blocks_.empty() && blocks_.back().position >= size)
        blocks_.pop_back();
    if (!blocks_.empty())
        blocks_.back().size = size - blocks_.back().position;
}

std::optional<Block> RescueMap::blockAt(uint64_t position) const {
    for (const Block& b : blocks_)
        if (position >= b.position && position < b.end())
            return b;
    return std::nullopt;
}

// Backward takes the last block starting before `position`, so a block holding position - 1
// qualifies; forward takes the first one ending after it.
std::optional<Block> RescueMap::find(BlockStatus status, uint64_t position, bool backward) const {
    if (backward) {
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
            if (it->status == status && it->position < position)
                return *it;
        return std::nullopt;
    }
    for (const Block& b : blocks_)
        if (b.status == status && b.end() > position)
            return b;
    return std::nullopt;
}

// Walks every block; badAreas counts blocks, not bytes.
MapTotals RescueMap::totals() const {
    MapTotals t;
    for (const Block& b : blocks_) {
        switch (b.status) {
        case BlockStatus::NonTried: t.nonTried += b.size; break;
        case BlockStatus::NonTrimmed: t.nonTrimmed += b.size; break;
        case BlockStatus::NonScraped: t.nonScraped += b.size; break;
        case BlockStatus::BadSector: t.badSector += b.size; break;
        case BlockStatus::Finished: t.finished += b.size; break;
        }
        if (b.status != BlockStatus::Finished && b.status != BlockStatus::NonTried)
            ++t.badAreas;
    }
    return t;
}

std::optional<RescueMap> parseMapfile(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    bool haveStatus = false;
    RescueMap map;
    std::vector<Block> blocks;
    while (std::getline(lines, line)) {
        // Everything from the first '#' on is dropped, wherever it stands in the line.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string first, second, third;
        if (!(fields >> first))
            continue;
        fields >> second >> third;
        if (!haveStatus) {
            // Base 0 takes 0x as hexadecimal and a leading 0 as octal.
            map.currentPosition = std::stoull(first, nullptr, 0);
            map.phase = Phase(second.at(0));
            map.pass = std::stoi(third);
            haveStatus = true;
            continue;
        }
        blocks.push_back({std::stoull(first, nullptr, 0), std::stoull(second, nullptr, 0), BlockStatus(third.at(0))});
    }
    if (!haveStatus) {
        error = "no status line";
        return std::nullopt;
    }
    // The size is the last block's end; bytes no block covers stay NonTried after the marking
    // below.
    uint64_t size = blocks.empty() ? 0 : blocks.back().end();
    uint64_t position = map.currentPosition;
    Phase phase = map.phase;
    int pass = map.pass;
    // Reassigning resets the status line, so its values are kept above and put back after the
    // blocks are marked.
    map = RescueMap(size);
    for (const Block& b : blocks)
        map.mark(b.position, b.size, b.status);
    map.currentPosition = position;
    map.phase = phase;
    map.pass = pass;
    return map;
}

std::string formatMapfile(const RescueMap& map, const std::string& commandLine, const std::string& startTime,
                          const std::string& doing) {
    char line[128];
    std::string text = "# Command line: " + commandLine + "\n# Start time: " + startTime + "\n# " + doing + "\n";
    // Numbers are upper-case hexadecimal padded to eight digits: 4096 is written 0x00001000.
    std::snprintf(line, sizeof line, "0x%08" PRIX64 "     %c               %d\n", map.currentPosition,
                  char(map.phase), map.pass);
    text += line;
    for (const Block& b : map.blocks()) {
        std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", b.position, b.size, char(b.status));
        text += line;
    }
    return text;
}

}  // namespace rescue
