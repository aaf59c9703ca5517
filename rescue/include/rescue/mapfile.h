// The rescue map: which bytes of a drive were read, which failed and how far the work on them
// got, kept as contiguous, non-overlapping blocks that cover the drive; read from and written to
// the mapfile format of GNU ddrescue, so its tools read our maps and a run resumes from theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rescue {

// A block's status character in the mapfile.
enum class BlockStatus : char {
    NonTried = '?',
    NonTrimmed = '*',    // failed in a large read; its edges are not trimmed yet
    NonScraped = '/',    // trimmed; the rest is to be read sector by sector
    BadSector = '-',     // failed sector by sector
    Finished = '+',      // read
};

// The phase a run was in, the status line's character.
enum class Phase : char {
    Copying = '?',
    Trimming = '*',
    Scraping = '/',
    Retrying = '-',
    Filling = 'F',
    Generating = 'G',
    Finished = '+',
};

struct Block {
    uint64_t position = 0;
    uint64_t size = 0;
    BlockStatus status = BlockStatus::NonTried;
    uint64_t end() const { return position + size; }
};

// Bytes per status, for the summary and the status display.
struct MapTotals {
    uint64_t nonTried = 0, nonTrimmed = 0, nonScraped = 0, badSector = 0, finished = 0;
    uint64_t badAreas = 0;  // blocks that are not Finished and not NonTried ('*', '/', '-')
};

class RescueMap {
public:
    // One non-tried block of `size` bytes (size 0: an empty map, grown by setSize).
    explicit RescueMap(uint64_t size = 0);

    // Sets [position, position + size) to `status`, splitting and merging blocks so neighbours
    // never share a status. The range is clipped to the map.
    void mark(uint64_t position, uint64_t size, BlockStatus status);
    // The blocks in order; together they cover [0, size()).
    const std::vector<Block>& blocks() const { return blocks_; }
    uint64_t size() const { return size_; }
    // Grows the map with a non-tried block, or cuts it (a map from a run on a larger drive).
    void setSize(uint64_t size);
    // The block holding `position`; nothing beyond the end.
    std::optional<Block> blockAt(uint64_t position) const;
    // The first block at or after `position` (or, `backward`, the last one ending at or before
    // it) whose status is `status`. A block holding `position` counts forward, one holding
    // `position - 1` counts backward; the whole block is returned, not clipped to `position`.
    std::optional<Block> find(BlockStatus status, uint64_t position, bool backward = false) const;
    // Kept up to date by mark() and setSize(): cheap to call for every progress display.
    MapTotals totals() const { return totals_; }

    // The status line.
    uint64_t currentPosition = 0;
    Phase phase = Phase::Copying;
    int pass = 1;

private:
    void replace(size_t first, size_t last, std::span<const Block> replacement);

    uint64_t size_ = 0;
    std::vector<Block> blocks_;
    MapTotals totals_;
};

// Reads a mapfile's text. Comments ('#' at the start of a line or after white space) are skipped;
// numbers are decimal, hexadecimal (0x) or octal (leading 0), as ddrescue writes and accepts them.
// Nothing, with `error` naming the line and what is wrong, when the text is not a mapfile: no
// status line, a bad character, blocks that overlap or leave a gap, a size of 0, or numbers that
// overflow. A map with no blocks (a status line alone) is valid and has size 0.
std::optional<RescueMap> parseMapfile(const std::string& text, std::string& error);
// The mapfile's text: heading comments (program, command line, start and current time, what is
// being done), the status line, the blocks in hexadecimal as ddrescue writes them.
std::string formatMapfile(const RescueMap& map, const std::string& commandLine, const std::string& startTime,
                          const std::string& doing);

// Reads a mapfile from disk: nothing with `error` when it cannot be read or parsed; a missing
// file gives nothing with an empty error.
std::optional<RescueMap> loadMapfile(const std::string& path, std::string& error);
// Replaces the mapfile atomically: a temporary file beside it, written, flushed to the medium and
// renamed over it, then the folder flushed; a crash leaves the old map or the new one, never a
// torn one. False with `error` on failure.
bool saveMapfile(const std::string& path, const std::string& text, std::string& error);

}  // namespace rescue
