/*
 * Keeps entries in a list ordered by use, with a map from inode number to list node, and tracks
 * their summed cost in bytes_. find moves a hit to the front, insert adds at the front, and
 * evictToFit drops entries from the back until bytes_ fits budget_.
 */
#include "inode_cache.h"

namespace drelmo {

uint64_t InodeCache::costOf(const Entry& entry) {
    return kEntryOverhead + (entry.content ? entry.content->capacity() : 0);
}

const InodeCache::Entry* InodeCache::find(uint32_t inode) {
    const auto found = positions_.find(inode);
    if (found == positions_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);  // iterators stay valid
    return &found->second->entry;
}

void InodeCache::insert(uint32_t inode, Entry entry) {
    // Replacing an inode first removes the old entry and its cost, so bytes_ never counts one
    // inode twice.
    if (const auto old = positions_.find(inode); old != positions_.end()) erase(old->second);
    const uint64_t cost = costOf(entry);
    if (cost > budget_) return;  // would evict everything and still not fit
    order_.push_front(Slot{inode, std::move(entry)});
    positions_[inode] = order_.begin();
    bytes_ += cost;
    evictToFit();
}

void InodeCache::clear() {
    positions_.clear();
    order_.clear();
    bytes_ = 0;
}

void InodeCache::setBudget(uint64_t budget) {
    budget_ = budget;
    evictToFit();
}

void InodeCache::evictToFit() {
    while (bytes_ > budget_ && !order_.empty()) erase(std::prev(order_.end()));
}

void InodeCache::erase(std::list<Slot>::iterator slot) {
    bytes_ -= costOf(slot->entry);
    positions_.erase(slot->inode);
    order_.erase(slot);
}

}  // namespace drelmo
