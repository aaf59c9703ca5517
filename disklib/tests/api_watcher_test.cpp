// Drives that arrive and go away while the library runs, and handles left on a removed disk.
#include <chrono>
#include <thread>

#include "api_support.h"

namespace disktest {
namespace {

// Drive numbers for a listed NVR disk and a blank drive; the test paths such as "/20/0/clip.bin"
// spell out kArrivingDisk's number by hand, so both must change together.
constexpr int kArrivingDisk = 20;
constexpr int kArrivingBlank = 21;

// Waits up to 20 s for a condition that the watcher thread brings about.
template <typename Condition>
bool Eventually(Condition condition) {
    // Polls every 50 ms until the deadline; the last call after the loop means a condition met
    // just as time ran out still counts, while a condition that never holds costs the full 20 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

bool OtherDiskListed(int number) {
    unsigned count = 0;
    // The first call, with a null list, only fills count; the vector gets one slot more than that,
    // and the loop then trusts the count the second call leaves.
    TQHD_GetDiskList(nullptr, &count);
    std::vector<TQHD_DISK_INFO> list(count + 1);
    TQHD_GetDiskList(list.data(), &count);
    for (unsigned i = 0; i < count; ++i) {
        if (list[i].hdindex == number) return true;
    }
    return false;
}

nvrtest::DiskPlan ArrivingDisk() {
    // A 200000-byte pattern file from seed 5 plus a directory; the read-back test rebuilds the
    // same bytes with fillPattern(5, 0, ...).
    return nvrtest::standardNvrDisk({nvrtest::TreeEntry::pattern("clip.bin", 200000, 5),
                                     nvrtest::TreeEntry::directory("d/")},
                                    "ARRIVING");
}

class WatcherTest : public ApiTest {};

TEST_F(WatcherTest, ArrivingDrivesAreListedWithoutAskingForAScan) {
    Devices().addDisk(kArrivingDisk, ArrivingDisk());
    Devices().addBlank(kArrivingBlank, 3 << 20);
    // TQHD_OpenHardDisk and TQHD_GetDiskList do not scan: only the watcher can list the drives.
    EXPECT_TRUE(Eventually([] { return DiskHandle(kArrivingDisk) != nullptr; }));
    // The blank drive is looked for by its hdindex in TQHD_GetDiskList, the way the NVR disk is
    // looked for through DiskHandle.
    EXPECT_TRUE(Eventually([] { return OtherDiskListed(kArrivingBlank); }));

    // Each removal waits for the watcher before the next step, so both drives are gone from the
    // lists before the test ends.
    Devices().remove(kArrivingBlank);
    EXPECT_TRUE(Eventually([] { return !OtherDiskListed(kArrivingBlank); }));
    Devices().remove(kArrivingDisk);
    EXPECT_TRUE(Eventually([] { return DiskHandle(kArrivingDisk) == nullptr; }));
}

TEST_F(WatcherTest, HandlesOnARemovedDiskFailCleanly) {
    Devices().addDisk(kArrivingDisk, ArrivingDisk());
    unsigned count = 0;
    ASSERT_EQ(TQHD_GetHardDiskList(nullptr, &count), TQHD_OK);
    TQHD_HANDLE disk = DiskHandle(kArrivingDisk);
    ASSERT_NE(disk, nullptr);
    // Three kinds of handle on one disk: a file in volume 0, the whole drive, and a directory
    // listing whose entries are fetched only after removal.
    TQHD_HANDLE file = TQHD_OpenFileByRName("/20/0/clip.bin");
    TQHD_HANDLE whole = TQHD_OpenFileByRName("/20/");
    TQHD_HANDLE dir = TQHD_OpenFindFileByRName("/20/0/");
    ASSERT_TRUE(file && whole && dir);
    // Setting the executable name and reading 100 bytes show that the handles work before the
    // drive goes.
    ASSERT_EQ(TQHD_SetExeFileName(file, "player"), TQHD_OK);
    uint8_t buffer[4096];
    ASSERT_EQ(TQHD_ReadFile(file, buffer, 100), 100);

    Devices().remove(kArrivingDisk);
    ASSERT_TRUE(Eventually([] { return DiskHandle(kArrivingDisk) == nullptr; }));

    // After removal, data access through the kept handles fails: reads return -1 and seeks do not
    // return TQHD_OK, for the file and the whole-drive handle alike.
    EXPECT_EQ(TQHD_ReadFile(file, buffer, sizeof buffer), -1);
    EXPECT_NE(TQHD_SeekFile(file, 0, 0), TQHD_OK);
    EXPECT_EQ(TQHD_ReadFile(whole, buffer, 512), -1);
    EXPECT_NE(TQHD_SeekFile(whole, 0, 0), TQHD_OK);
    EXPECT_EQ(TQHD_GetFileLength(whole), -1) << "a drive that went away has no length";
    TQHD_FIND_DATA first{};
    EXPECT_EQ(TQHD_GetFindFile(dir, &first), TQHD_OK) << "the listing was read before the disk went away";
    // The disk handle itself is retired: opening through it returns null, and calls that take it
    // report a bad handle or a parameter error.
    EXPECT_EQ(TQHD_OpenFindFile(disk, nullptr, 0), nullptr);
    EXPECT_EQ(TQHD_OpenFileByFind(disk, &first), nullptr);
    int32_t volumes = 0;
    EXPECT_EQ(TQHD_GetDriverList(disk, nullptr, &volumes), TQHD_E_BADHANDLE);
    EXPECT_EQ(TQHD_GetDriverListByRName("/20/", nullptr, &volumes), TQHD_E_PARAM);
    EXPECT_EQ(TQHD_RegistIntCallBack(disk, 1, nullptr), TQHD_E_PARAM);
    EXPECT_EQ(TQHD_CloseHandle(disk), TQHD_E_BADHANDLE);
    // Handles opened before removal still close with TQHD_OK, while closing the retired disk
    // handle above gave TQHD_E_BADHANDLE.
    for (TQHD_HANDLE handle : {file, whole, dir}) EXPECT_EQ(TQHD_CloseHandle(handle), TQHD_OK);
}

TEST_F(WatcherTest, ADiskThatComesBackIsListedAgain) {
    Devices().addDisk(kArrivingDisk, ArrivingDisk());
    ASSERT_TRUE(Eventually([] { return DiskHandle(kArrivingDisk) != nullptr; }));
    Devices().remove(kArrivingDisk);
    ASSERT_TRUE(Eventually([] { return DiskHandle(kArrivingDisk) == nullptr; }));
    // The same number comes back with a fresh image of the same plan; reading the whole clip shows
    // the returning drive is served as a new disk.
    Devices().addDisk(kArrivingDisk, ArrivingDisk());
    ASSERT_TRUE(Eventually([] { return DiskHandle(kArrivingDisk) != nullptr; }));
    // HandleCloser closes the file at scope end, after the drive has been removed again.
    HandleCloser file(TQHD_OpenFileByRName("/20/0/clip.bin"));
    ASSERT_NE(file.get(), nullptr);
    std::vector<uint8_t> expected(200000);
    nvrtest::fillPattern(5, 0, expected);
    EXPECT_TRUE(ReadAll(file.get()) == expected);
    Devices().remove(kArrivingDisk);
    EXPECT_TRUE(Eventually([] { return DiskHandle(kArrivingDisk) == nullptr; }));
}

}  // namespace
}  // namespace disktest
