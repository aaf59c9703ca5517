// The rescue map's blocks: a sorted vector found by binary search. A change touches the blocks it
// covers and their two neighbours, so marking a read costs a search and a short splice however
// many bad areas the drive has; the totals follow every change instead of being summed again.
#include "rescue/mapfile.h"

#include <algorithm>
#include <array>

namespace rescue {
namespace {

uint64_t& bytesOf(MapTotals& totals, BlockStatus status) {
    switch (status) {
    case BlockStatus::NonTrimmed: return totals.nonTrimmed;
    case BlockStatus::NonScraped: return totals.nonScraped;
    case BlockStatus::BadSector: return totals.badSector;
    case BlockStatus::Finished: return totals.finished;
    case BlockStatus::NonTried: break;
    }
    return totals.nonTried;
}

bool isBadArea(BlockStatus status) {
    return status != BlockStatus::Finished && status != BlockStatus::NonTried;
}

void addToTotals(MapTotals& totals, const Block& block) {
    bytesOf(totals, block.status) += block.size;
    if (isBadArea(block.status)) ++totals.badAreas;
}

void takeFromTotals(MapTotals& totals, const Block& block) {
    bytesOf(totals, block.status) -= block.size;
    if (isBadArea(block.status)) --totals.badAreas;
}

// The blocks that replace a marked range: at most the neighbour before, the rest of the first
// block, the marked range, the rest of the last block and the neighbour after.
struct Pieces {
    std::array<Block, 5> items;
    size_t count = 0;

    // Adds a piece, merging it into the one before when both share a status.
    void append(uint64_t position, uint64_t size, BlockStatus status) {
        if (size == 0) return;
        if (count > 0 && items[count - 1].status == status) {
            items[count - 1].size += size;
            return;
        }
        items[count++] = Block{position, size, status};
    }
};

// The index of the block holding `position`; the map must hold it.
size_t indexOf(const std::vector<Block>& blocks, uint64_t position) {
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), position,
                                        [](uint64_t value, const Block& block) { return value < block.position; });
    return static_cast<size_t>(after - blocks.begin()) - 1;
}

}  // namespace

RescueMap::RescueMap(uint64_t size) { setSize(size); }

void RescueMap::mark(uint64_t position, uint64_t size, BlockStatus status) {
    if (size == 0 || position >= size_) return;
    const uint64_t end = size > size_ - position ? size_ : position + size;
    size_t first = indexOf(blocks_, position);
    size_t last = indexOf(blocks_, end - 1);
    if (first > 0) --first;
    if (last + 1 < blocks_.size()) ++last;

    Pieces pieces;
    for (size_t index = first; index <= last && blocks_[index].position < position; ++index) {
        const Block& block = blocks_[index];
        pieces.append(block.position, std::min(block.end(), position) - block.position, block.status);
    }
    pieces.append(position, end - position, status);
    for (size_t index = first; index <= last; ++index) {
        const Block& block = blocks_[index];
        if (block.end() <= end) continue;
        const uint64_t start = std::max(block.position, end);
        pieces.append(start, block.end() - start, block.status);
    }
    replace(first, last + 1, std::span<const Block>(pieces.items.data(), pieces.count));
}

// Puts `replacement` in place of blocks [first, last), moving the blocks after only when the
// count changes.
void RescueMap::replace(size_t first, size_t last, std::span<const Block> replacement) {
    for (size_t index = first; index < last; ++index) takeFromTotals(totals_, blocks_[index]);
    for (const Block& block : replacement) addToTotals(totals_, block);

    const size_t kept = std::min(last - first, replacement.size());
    std::copy_n(replacement.begin(), kept, blocks_.begin() + static_cast<ptrdiff_t>(first));
    const auto tail = blocks_.begin() + static_cast<ptrdiff_t>(first + kept);
    if (replacement.size() > kept)
        blocks_.insert(tail, replacement.begin() + static_cast<ptrdiff_t>(kept), replacement.end());
    else
        blocks_.erase(tail, blocks_.begin() + static_cast<ptrdiff_t>(last));
}

void RescueMap::setSize(uint64_t size) {
    if (size > size_) {
        const Block grown{size_, size - size_, BlockStatus::NonTried};
        addToTotals(totals_, grown);
        if (!blocks_.empty() && blocks_.back().status == BlockStatus::NonTried)
            blocks_.back().size += grown.size;
        else
            blocks_.push_back(grown);
    } else if (size == 0) {
        blocks_.clear();
        totals_ = MapTotals{};
    } else if (size < size_) {
        const size_t lastKept = indexOf(blocks_, size - 1);
        for (size_t index = lastKept; index < blocks_.size(); ++index) takeFromTotals(totals_, blocks_[index]);
        blocks_.resize(lastKept + 1);
        blocks_.back().size = size - blocks_.back().position;
        addToTotals(totals_, blocks_.back());
    }
    size_ = size;
}

std::optional<Block> RescueMap::blockAt(uint64_t position) const {
    if (position >= size_) return std::nullopt;
    return blocks_[indexOf(blocks_, position)];
}

std::optional<Block> RescueMap::find(BlockStatus status, uint64_t position, bool backward) const {
    if (backward) {
        if (position == 0 || blocks_.empty()) return std::nullopt;
        for (size_t index = indexOf(blocks_, std::min(position, size_) - 1) + 1; index-- > 0;)
            if (blocks_[index].status == status) return blocks_[index];
        return std::nullopt;
    }
    if (position >= size_) return std::nullopt;
    for (size_t index = indexOf(blocks_, position); index < blocks_.size(); ++index)
        if (blocks_[index].status == status) return blocks_[index];
    return std::nullopt;
}

}  // namespace rescue
