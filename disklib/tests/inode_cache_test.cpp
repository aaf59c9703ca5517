// The inode cache's bound and order, without a drive.
#include "inode_cache.h"

#include <gtest/gtest.h>

namespace drelmo {
namespace {

// Builds an entry whose fixed bytes are all `fill`. A contentBytes of 0 leaves content null, so
// that entry costs kEntryOverhead alone, as the reinsert test expects.
InodeCache::Entry DirectoryEntryOf(size_t contentBytes, uint8_t fill = 0) {
    InodeCache::Entry entry;
    entry.bytes.fill(fill);
    if (contentBytes > 0) entry.content = std::make_shared<const std::vector<uint8_t>>(contentBytes, fill);
    return entry;
}

constexpr size_t kContent = 1024;
// The cost of one entry from DirectoryEntryOf(kContent): the fixed overhead plus 1024 content
// bytes. Every budget below is a whole multiple of it, so counts of kept entries follow directly.
const uint64_t kCost = InodeCache::kEntryOverhead + kContent;

TEST(InodeCache, TheLeastRecentlyUsedEntryLeavesFirst) {
    InodeCache cache(3 * kCost);
    // With a budget of exactly three entries, all three fit and 11 is the oldest until the find
    // below touches it.
    for (uint32_t inode : {11u, 12u, 13u}) cache.insert(inode, DirectoryEntryOf(kContent));
    ASSERT_NE(cache.find(11), nullptr);  // 12 is now the least recently used
    // The cache is full, so this insert must evict exactly one entry: 12, the least recently used
    // after the find of 11.
    cache.insert(14, DirectoryEntryOf(kContent));
    EXPECT_EQ(cache.find(12), nullptr);
    for (uint32_t inode : {11u, 13u, 14u}) EXPECT_NE(cache.find(inode), nullptr) << inode;
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.bytes(), 3 * kCost);
}

TEST(InodeCache, TheBytesNeverExceedTheBudget) {
    // Entries of mixed sizes, some far larger than the others: the sum stays within the budget
    // after every insert and matches what the kept entries cost.
    InodeCache cache(10 * kCost);
    for (uint32_t inode = 1; inode <= 200; ++inode) {
        // Sizes cycle so that every seventh inode carries 4 KiB of content, other multiples of 3
        // carry none, and the rest carry 1 KiB. For example, inode 21 costs overhead plus 4096 and
        // inode 6 costs overhead only.
        cache.insert(inode, DirectoryEntryOf(inode % 7 == 0 ? 4 * kContent : inode % 3 == 0 ? 0 : kContent));
        ASSERT_LE(cache.bytes(), cache.budget()) << inode;
    }
    uint64_t kept = 0;
    // Sums costOf over every inode still found; equality with bytes() shows the running total
    // matches exactly the kept entries after all those evictions.
    for (uint32_t inode = 1; inode <= 200; ++inode)
        if (const InodeCache::Entry* entry = cache.find(inode)) kept += InodeCache::costOf(*entry);
    EXPECT_EQ(kept, cache.bytes());
    EXPECT_NE(cache.find(200), nullptr) << "the newest entry is always kept";
}

TEST(InodeCache, AContentLargerThanTheBudgetIsNotKeptAndEvictsNothing) {
    InodeCache cache(2 * kCost);
    cache.insert(11, DirectoryEntryOf(kContent));
    // A content of 2*kCost bytes costs kEntryOverhead plus 2*kCost, more than the whole 2*kCost
    // budget. So insert refuses it instead of evicting 11 to make room.
    cache.insert(12, DirectoryEntryOf(2 * kCost));
    EXPECT_EQ(cache.find(12), nullptr);
    EXPECT_NE(cache.find(11), nullptr);
    EXPECT_EQ(cache.bytes(), kCost);
}

TEST(InodeCache, ReinsertingAnInodeReplacesItsEntryAndItsCost) {
    InodeCache cache(10 * kCost);
    cache.insert(11, DirectoryEntryOf(kContent, 1));
    // The second insert for inode 11 has no content. The total drops from kCost to kEntryOverhead,
    // so the old cost is removed rather than added to.
    cache.insert(11, DirectoryEntryOf(0, 2));
    ASSERT_NE(cache.find(11), nullptr);
    EXPECT_EQ(cache.find(11)->bytes[0], 2);
    EXPECT_EQ(cache.find(11)->content, nullptr);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.bytes(), InodeCache::kEntryOverhead);
}

TEST(InodeCache, ASmallerBudgetAndAClearTakeEffectAtOnce) {
    InodeCache cache(4 * kCost);
    for (uint32_t inode : {11u, 12u, 13u, 14u}) cache.insert(inode, DirectoryEntryOf(kContent));
    // Lowering the budget from four entries to two evicts the two oldest, 11 and 12, during this
    // call.
    cache.setBudget(2 * kCost);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_NE(cache.find(13), nullptr);
    EXPECT_NE(cache.find(14), nullptr);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.find(13), nullptr);
}

TEST(InodeCache, AnEvictedContentLivesOnWithItsHolder) {
    // The budget holds one entry, so any second insert evicts the first.
    InodeCache cache(kCost);
    cache.insert(11, DirectoryEntryOf(kContent, 0x5A));
    DirectoryContent held = cache.find(11)->content;
    cache.insert(12, DirectoryEntryOf(kContent));  // evicts 11
    ASSERT_EQ(cache.find(11), nullptr);
    // A use count of 1 means `held` is the only owner left, yet the bytes below stay readable.
    ASSERT_EQ(held.use_count(), 1) << "the cache dropped its reference";
    EXPECT_EQ(held->size(), kContent);
    EXPECT_EQ((*held)[kContent - 1], 0x5A);
}

}  // namespace
}  // namespace drelmo
