/*
 * Hands out zeroed records from blocks that double from 16 to 256 records, filling each block
 * before starting the next and keeping blocks after pop_back so later records reuse them.
 */
#include "find_record_store.h"

#include <algorithm>

namespace drelmo {

size_t FindRecordStore::capacityOf(size_t block) {
    return block >= 4 ? kLargestBlock : std::min(kFirstBlock << block, kLargestBlock);
}

TQHD_FIND_DATA& FindRecordStore::emplace_back() {
    if (!blocks_.empty() && used_ == capacityOf(current_)) {
        ++current_;
        used_ = 0;
    }
    if (current_ == blocks_.size()) blocks_.push_back(std::make_unique<TQHD_FIND_DATA[]>(capacityOf(current_)));
    TQHD_FIND_DATA& record = blocks_[current_][used_++];
    record = TQHD_FIND_DATA{};
    ++size_;
    return record;
}

void FindRecordStore::pop_back() {
    if (size_ == 0) return;
    // An empty current block means the previous block is full, so the last record sits at its end.
    if (used_ == 0) used_ = capacityOf(--current_);
    --used_;
    --size_;
}

}  // namespace drelmo
