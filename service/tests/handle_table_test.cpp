// The service's handle numbers: shared disk numbers, private session numbers, kinds, closing.
#include <gtest/gtest.h>

#include <set>

#include "handle_table.h"

namespace halvex {
namespace {

// Stand-ins for library handles: the table only keeps and compares them.
TQHD_HANDLE fake(uintptr_t value) { return reinterpret_cast<TQHD_HANDLE>(value); }

// The library's answer where every disk stays listed.
bool everyDiskListed(TQHD_HANDLE) { return true; }

// A disk handle gets one number, which any session resolves. take refuses it, and takeAll leaves
// it in place, since closing disks is the library's business.
TEST(HandleTable, ADiskKeepsOneNumberForEverySession) {
    HandleTable table(everyDiskListed);
    const uint32_t number = table.add(fake(0x1000), HandleKind::Disk, 1);
    EXPECT_NE(number, 0u);
    EXPECT_EQ(table.add(fake(0x1000), HandleKind::Disk, 2), number);
    EXPECT_EQ(table.resolve(number, 1, HandleKind::Disk), fake(0x1000));
    EXPECT_EQ(table.resolve(number, 7, HandleKind::Disk), fake(0x1000));
    EXPECT_TRUE(table.isDisk(number));
    EXPECT_EQ(table.take(number, 1), nullptr) << "disk handles belong to the library";
    EXPECT_TRUE(table.takeAll(1).empty());
    EXPECT_EQ(table.resolve(number, 2, HandleKind::Disk), fake(0x1000));
}

// File and directory numbers resolve only for the session that added them, and only under their
// own kind. Zero, unknown numbers and a null handle give no result.
TEST(HandleTable, OtherHandlesArePrivateToTheirSessionAndOfOneKind) {
    HandleTable table(everyDiskListed);
    const uint32_t file = table.add(fake(0x2000), HandleKind::File, 1);
    const uint32_t directory = table.add(fake(0x3000), HandleKind::Directory, 1);
    EXPECT_NE(file, directory);
    struct Case {
        uint32_t number;
        SessionId session;
        HandleKind kind;
        TQHD_HANDLE expected;
    };
    const Case cases[] = {
        {file, 1, HandleKind::File, fake(0x2000)},
        {file, 2, HandleKind::File, nullptr},
        {file, 1, HandleKind::Directory, nullptr},
        {directory, 1, HandleKind::Directory, fake(0x3000)},
        {directory, 1, HandleKind::Disk, nullptr},
        {0, 1, HandleKind::File, nullptr},
        {12345, 1, HandleKind::File, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(table.resolve(c.number, c.session, c.kind), c.expected) << c.number;
    EXPECT_EQ(table.resolveAny(file, 2), nullptr);
    // add returns 0 for a null handle, and no lookup succeeds on 0.
    EXPECT_EQ(table.add(nullptr, HandleKind::File, 1), 0u) << "a failed open has no number";
}

// take and takeAll touch only the caller's own non-disk handles. A number taken once is gone.
TEST(HandleTable, ClosingTakesOnlyTheSessionsOwnHandles) {
    HandleTable table(everyDiskListed);
    const uint32_t disk = table.add(fake(0x1000), HandleKind::Disk, 1);
    const uint32_t mine = table.add(fake(0x2000), HandleKind::File, 1);
    const uint32_t second = table.add(fake(0x2100), HandleKind::Directory, 1);
    const uint32_t theirs = table.add(fake(0x4000), HandleKind::File, 2);
    EXPECT_EQ(table.take(theirs, 1), nullptr);
    EXPECT_EQ(table.take(mine, 1), fake(0x2000));
    EXPECT_EQ(table.take(mine, 1), nullptr) << "a number is closed once";
    // ownedCount counts non-disk handles only. After `mine` is taken, `second` and `theirs` are
    // left, making 2; after takeAll(1), only `theirs` remains, making 1.
    EXPECT_EQ(table.ownedCount(), 2u);
    const auto left = table.takeAll(1);
    EXPECT_EQ(left, std::vector<TQHD_HANDLE>{fake(0x2100)});
    EXPECT_EQ(table.resolve(second, 1, HandleKind::Directory), nullptr);
    EXPECT_EQ(table.resolve(theirs, 2, HandleKind::File), fake(0x4000));
    EXPECT_EQ(table.resolve(disk, 1, HandleKind::Disk), fake(0x1000));
    EXPECT_EQ(table.ownedCount(), 1u);
}

// An unplugged disk is freed by the library and its address may come back as another session's
// file: the disk's number must not reach that file (requests 14 and 58 take any kind), and it
// stays gone when a disk is listed at the address again.
TEST(HandleTable, ADiskNumberEndsWhenTheLibraryNoLongerListsItsDisk) {
    std::set<TQHD_HANDLE> listed = {fake(0x1000)};
    // The predicate stands for the library's list of disks. Erasing an address from `listed` plays
    // the role of an unplugged disk.
    HandleTable table([&listed](TQHD_HANDLE handle) { return listed.count(handle) != 0; });
    const uint32_t disk = table.add(fake(0x1000), HandleKind::Disk, 1);
    ASSERT_EQ(table.resolveAny(disk, 1), fake(0x1000));

    listed.erase(fake(0x1000));
    // Adding a file at the delisted disk's address drops the disk's number. The file alone is then
    // owned, so ownedCount is 1.
    const uint32_t file = table.add(fake(0x1000), HandleKind::File, 2);
    EXPECT_EQ(table.resolveAny(disk, 1), nullptr);
    EXPECT_EQ(table.resolve(disk, 1, HandleKind::Disk), nullptr);
    EXPECT_FALSE(table.isDisk(disk)) << "the number is dropped";
    EXPECT_EQ(table.resolveAny(file, 2), fake(0x1000)) << "the file's owner still reaches it";
    EXPECT_EQ(table.ownedCount(), 1u);

    listed.insert(fake(0x1000));
    // Once the address is listed again, the disk gets a fresh number. The old number stays
    // unresolvable for every session, including sessions that never used it.
    const uint32_t again = table.add(fake(0x1000), HandleKind::Disk, 1);
    EXPECT_NE(again, disk);
    EXPECT_EQ(table.resolve(again, 3, HandleKind::Disk), fake(0x1000));
    EXPECT_EQ(table.resolve(disk, 3, HandleKind::Disk), nullptr);
}

}  // namespace
}  // namespace halvex
