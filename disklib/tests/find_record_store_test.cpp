// The listing's record store: records keep their addresses and contents however many follow.
#include "find_record_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace drelmo {
namespace {

TEST(FindRecordStore, RecordsKeepTheirAddressesAcrossManyBlocks) {
    FindRecordStore store;
    std::vector<TQHD_FIND_DATA*> addresses;
    for (uint32_t index = 0; index < 200000; ++index) {
        TQHD_FIND_DATA& record = store.emplace_back();
        EXPECT_EQ(record.lInode, 0u) << "a new record starts zeroed";
        record.lInode = index;
        if (!addresses.empty()) addresses.back()->pNext = &record;
        addresses.push_back(&record);
    }
    EXPECT_EQ(store.size(), addresses.size());
    uint32_t expected = 0;
    for (const TQHD_FIND_DATA* record = addresses.front(); record != nullptr; record = record->pNext)
        ASSERT_EQ(record->lInode, expected++);
    EXPECT_EQ(expected, 200000u);
}

TEST(FindRecordStore, APoppedRecordsPlaceIsTakenByTheNext) {
    // 16 records fill the first block exactly: the pop crosses back over a block boundary.
    for (size_t count : {size_t{5}, size_t{16}, size_t{17}}) {
        SCOPED_TRACE(count);
        FindRecordStore store;
        TQHD_FIND_DATA* last = nullptr;
        for (size_t index = 0; index < count; ++index) last = &store.emplace_back();
        last->lInode = 7;
        store.pop_back();
        EXPECT_EQ(store.size(), count - 1);
        TQHD_FIND_DATA& again = store.emplace_back();
        EXPECT_EQ(&again, last);
        EXPECT_EQ(again.lInode, 0u);
        EXPECT_EQ(store.size(), count);
    }
}

}  // namespace
}  // namespace drelmo
