// The inode cache of one volume: each looked-up inode's bytes and, for a directory, its content,
// bounded by bytes; the entry used least recently leaves first.
//
// Bound: 64 MiB per disk (kDiskBudget), shared evenly by the disk's volumes with a file system
// (a recorder disk has one; at most three, since one of the four entries is the raw data area).
// Per disk rather than one budget for the whole library: the cache lives under the disk lock
// that already serialises every lookup, so no lock is shared between disks and no disk's
// listing evicts another's; a machine holds a handful of disks, and a disk's cache goes with it
// when the watcher removes the drive. 64 MiB holds the content of a directory of about three
// million short names, so the repeated listings the cache is for are served from memory.
//
// An entry costs its directory content's bytes plus kEntryOverhead. Contents are shared: a
// directory object that holds one keeps it alive after its entry left the cache, and pays for
// it until it closes. A content larger than the whole budget is not kept at all.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ext2/inode.h"

namespace drelmo {

using DirectoryContent = std::shared_ptr<const std::vector<uint8_t>>;

class InodeCache {
public:
    static constexpr uint64_t kDiskBudget = 64ull << 20;
    // The bookkeeping of one entry: the inode bytes, the list and map nodes, the content's
    // control block.
    static constexpr uint64_t kEntryOverhead = 256;

    struct Entry {
        InodeBytes bytes{};
        DirectoryContent content;  // a non-empty directory's bytes, else null
    };

    explicit InodeCache(uint64_t budget = kDiskBudget) : budget_(budget) {}

    // The entry of `inode`, which becomes the most recently used; null when it is not cached.
    // The pointer is valid until the next insert, clear or budget change.
    const Entry* find(uint32_t inode);
    // Keeps `entry` as the most recently used, then drops the least recently used entries
    // until the cache fits its budget again.
    void insert(uint32_t inode, Entry entry);
    void clear();
    // A smaller budget takes effect at once.
    void setBudget(uint64_t budget);

    uint64_t budget() const { return budget_; }
    uint64_t bytes() const { return bytes_; }
    size_t size() const { return positions_.size(); }
    static uint64_t costOf(const Entry& entry);

private:
    struct Slot {
        uint32_t inode;
        Entry entry;
    };
    void evictToFit();
    void erase(std::list<Slot>::iterator slot);

    uint64_t budget_;
    uint64_t bytes_ = 0;
    std::list<Slot> order_;  // most recently used first
    std::unordered_map<uint32_t, std::list<Slot>::iterator> positions_;
};

}  // namespace drelmo
