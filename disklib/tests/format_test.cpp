// Formatting through TQHD_FormatHDDByFind / ByRName: event sequences, e2fsck-clean empty volumes
// of many groups, raw data area descriptors at their units, refusals with the busy list, a stop
// inside an ext2 volume and a disk unplugged while it formats.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>

#include "../maintenance/maintenance.h"
#include "faulty_drives.h"
#include "maintenance_support.h"
#include "tests/image_reading.h"

namespace maintenancetest {
namespace {

using nvrtest::DiskPlan;
using nvrtest::PartitionKind;
using nvrtest::PartitionPlan;
using nvrtest::TreeEntry;

// Progress and done are the two event codes the recorder sees from a format; a done event carries
// the format's result code as its value.
constexpr int32_t kProgress = TQHD_EVENT_FORMAT_PROGRESS;
constexpr int32_t kDone = TQHD_EVENT_FORMAT_DONE;
// The raw data area is counted in units of 64 KiB: Raw(10000 * kUnit) makes an area of exactly
// 10000 units, and unit n starts n * kUnit bytes into it.
constexpr uint64_t kUnit = 65536;

// Builds an ext2 partition plan and leaves its kind at the default. The options go to the volume
// builder as mke2fs-style flags, for example {"-g", "8192"} for 8192 blocks per group; tree is
// what the volume holds before the format.
PartitionPlan Ext2(uint64_t size, uint32_t blockSize, uint32_t inodeSize, std::vector<std::string> options,
                   std::vector<TreeEntry> tree = {}) {
    PartitionPlan partition;
    partition.sizeBytes = size;
    partition.ext2.blockSize = blockSize;
    partition.ext2.inodeSize = inodeSize;
    partition.ext2.extraOptions = std::move(options);
    partition.ext2.tree = std::move(tree);
    return partition;
}

// The default name "REC-B" is what the listing reports for such a disk before it is formatted.
PartitionPlan Raw(uint64_t size, std::string name = "REC-B") {
    PartitionPlan partition;
    partition.kind = PartitionKind::Raw;
    partition.sizeBytes = size;
    partition.diskName = std::move(name);
    return partition;
}

// Files spread over several groups, so inodes beyond the first inode-table blocks are in use.
std::vector<TreeEntry> Files(int count) {
    // Even indices go to the root and odd ones to sub/, so Files(60) leaves 30 files plus sub in
    // the root (31 names), and Files(3) leaves f0, f2 and sub (3 names). File i is 3000 + 100 * i
    // bytes long, so f0 has 3000 and sub/f1 has 3100.
    std::vector<TreeEntry> tree{TreeEntry::directory("sub/")};
    for (int i = 0; i < count; ++i) {
        tree.push_back(TreeEntry::pattern((i % 2 ? "sub/f" : "f") + std::to_string(i), 3000 + 100 * i, 7 + i));
    }
    return tree;
}

nvrtest::BuiltDisk AddDisk(int number, std::vector<PartitionPlan> partitions) {
    DiskPlan plan;
    plan.partitions = std::move(partitions);
    return Devices().addDisk(number, plan);
}

// Prefix(3) is "/3/", the disk's rname; a volume's root is that prefix plus the volume index and a
// slash, as in "/3/0/".
std::string Prefix(int number) { return "/" + std::to_string(number) + "/"; }

struct Formatted {
    std::vector<Event> events;
    int32_t result = 1;
};

// Formats a listed disk and waits for its end; `onEvent` runs on the worker for every event.
Formatted Format(int number, std::function<int32_t(const Event&)> onEvent = {}) {
    TQHD_HANDLE disk = TQHD_OpenHardDiskByRName(Prefix(number).c_str());
    EventRecorder recorder(disk);
    recorder.onEvent = std::move(onEvent);
    Formatted formatted;
    char text[64] = "";
    // Flag 0 asks for an unforced format. The call must hand back the same handle the disk was
    // opened with, and text receives the busy list if the format is refused.
    EXPECT_EQ(TQHD_FormatHDDByRName(Prefix(number).c_str(), &formatted.result, 0, text, sizeof text), disk);
    EXPECT_EQ(formatted.result, TQHD_OK);
    // The recorder is attached before the format call, so it does not miss the worker's first
    // events. Only an accepted format has a worker, so only then is there a done event to wait
    // for.
    if (formatted.result == TQHD_OK) recorder.WaitDone(kDone);
    formatted.events = recorder.Events();
    return formatted;
}

std::vector<std::string> RootNames(int number, int volume) {
    std::vector<std::string> names;
    // GetFindFile fills `first` and chains the remaining entries through pNext, so a single walk
    // collects every name in the volume root.
    TQHD_HANDLE directory = TQHD_OpenFindFileByRName((Prefix(number) + std::to_string(volume) + "/").c_str());
    TQHD_FIND_DATA first{};
    if (directory != nullptr && TQHD_GetFindFile(directory, &first) == TQHD_OK) {
        for (const TQHD_FIND_DATA* entry = &first; entry != nullptr; entry = entry->pNext) names.push_back(entry->szName);
    }
    TQHD_CloseHandle(directory);
    return names;
}

uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset) {
    // Little-endian read. The top byte is widened to uint32_t before its shift by 24, because
    // shifting a promoted int by 24 can reach its sign bit; the lower three bytes fit in an int as
    // they are.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

class FormatTest : public MaintenanceTest {};

TEST_F(FormatTest, ADiskWithAThreeGroupVolumeSendsTheEventsInOrder) {
    // 24 MiB at 1 KiB blocks is 24576 blocks; with block 0 set aside (the first data block is 1)
    // and 8192 blocks per group, that makes three groups.
    AddDisk(1, {Ext2(24 << 20, 1024, 256, {"-g", "8192"}, Files(4)), Raw(8 << 20)});
    Scan();
    const Formatted formatted = Format(1);
    // 0x200000A appears twice: first as the inodes event, then as group 0 of volume 0. The group
    // events step by 90/3 = 30 per group (10, 40, 70 past 0x2000000). Then 0x1000001 starts volume
    // 1, the raw area, which sends two events of its own.
    const std::vector<Event> expected{{kProgress, 2},         {kProgress, 0x1000000},      {kProgress, 0x200000A},
                                      {kProgress, 0x200000A}, {kProgress, 0x200000A + 30}, {kProgress, 0x200000A + 60},
                                      {kProgress, 0x1000001}, {kProgress, 0x2000032},      {kProgress, 0x2000064},
                                      {kDone, TQHD_OK}};
    EXPECT_EQ(formatted.events, expected);
}

struct VolumeCase {
    const char* name;
    uint32_t blockSize;
    uint32_t inodeSize;
    uint64_t size;
    std::vector<std::string> options;
    // groups is the number of block groups the layout must produce; it is checked against the
    // progress events and used to skip backup groups past the end.
    uint32_t groups;
};

class FormatVolumes : public ::testing::TestWithParam<VolumeCase> {
protected:
    // The fixture does not derive from MaintenanceTest, so it removes its drives itself; every
    // parameter reuses drive 2.
    void TearDown() override { RemoveAllDrives(); }
};

// Volumes of Debian's mke2fs -t ext2 (resize_inode, 256-byte inodes) and without resize_inode or
// with 128-byte inodes, with enough groups to reach the backup groups 25, 27 and 49.
TEST_P(FormatVolumes, ComeOutCleanEmptyAndWithBackupsInTheirGroups) {
    const int drive = 2;
    const VolumeCase& c = GetParam();
    const auto built = AddDisk(drive, {Ext2(c.size, c.blockSize, c.inodeSize, c.options, Files(60)), Raw(4 << 20)});
    Scan();
    // The root holds the 30 even-numbered files and sub before the format; this confirms the disk
    // was read as the volume that was built.
    ASSERT_EQ(RootNames(drive, 0).size(), 31u) << "thirty files and the sub directory";
    const Formatted formatted = Format(drive);
    ASSERT_EQ(formatted.events.back(), (Event{kDone, TQHD_OK}));
    // One progress event per group between the inodes event and the start of volume 1.
    const auto inodesWritten = std::find(formatted.events.begin(), formatted.events.end(), Event{kProgress, 0x200000A});
    const auto rawArea = std::find(formatted.events.begin(), formatted.events.end(), Event{kProgress, 0x1000001});
    ASSERT_LT(inodesWritten, rawArea);
    // The events strictly between the inodes event and the start of volume 1 are the group events,
    // one per group.
    EXPECT_EQ(rawArea - inodesWritten - 1, c.groups);
    // Group g reports 0x200000A + g * 90 / groups, so the last group sends (groups - 1) * 90 /
    // groups. With 52 groups that is 51 * 90 / 52 = 88.
    EXPECT_EQ(*(rawArea - 1), (Event{kProgress, static_cast<int32_t>(0x200000A + (c.groups - 1) * 90 / c.groups)}));

    const std::string image = Devices().entryPath(drive);
    const uint64_t volume = built.partitions[0].firstSector * 512;
    const auto check = nvrtest::checkVolume(image, volume);
    EXPECT_TRUE(check.succeeded()) << check.output;
    const auto listing = nvrtest::debugfs(image, volume, "ls -p /");
    // The count assumes seven slashes on each `ls -p` line, so 21 slashes means exactly three
    // entries: the root's `.` and `..` and lost+found.
    EXPECT_EQ(std::count(listing.output.begin(), listing.output.end(), '/'), 3 * 7) << "three entries: " << listing.output;
    EXPECT_NE(listing.output.find("/lost+found/"), std::string::npos) << listing.output;
    // Inode 11 is ext2's first non-reserved inode, where lost+found lives. It must be 12 blocks
    // long at 1 KiB blocks and 4 blocks long at 4 KiB blocks.
    const auto lostAndFound = nvrtest::debugfs(image, volume, "stat <11>");
    const uint32_t lostAndFoundBytes = c.blockSize == 1024 ? 12 * 1024 : 4 * 4096;
    EXPECT_NE(lostAndFound.output.find("Size: " + std::to_string(lostAndFoundBytes)), std::string::npos);
    EXPECT_TRUE(RootNames(drive, 0).empty()) << "the library reads the new root (lost+found is not listed)";

    // At 1 KiB blocks the superblock sits in block 1 and each group starts one block later, so its
    // copy lies at that offset. At 4 KiB blocks the superblock lies inside block 0.
    const uint32_t firstDataBlock = c.blockSize == 1024 ? 1 : 0;
    const auto superblock = ReadBytes(image, volume + 1024, 1024);
    const uint32_t blocksPerGroup = U32(superblock, 32);
    // These are the sparse_super backup groups: group 1 and the powers of 3, 5 and 7 below 50. A
    // layout with fewer groups skips the rest, so Kib4Plain128, with its 10 groups, checks only 1,
    // 3, 5, 7 and 9.
    for (uint32_t group : {1u, 3u, 5u, 7u, 9u, 25u, 27u, 49u}) {
        if (group >= c.groups) continue;
        // For example, with 1 KiB blocks and 1024 blocks per group, group 25's copy lies (25 *
        // 1024 + 1) * 1024 bytes into the volume.
        const uint64_t at = volume + (uint64_t{group} * blocksPerGroup + firstDataBlock) * c.blockSize;
        const auto copy = ReadBytes(image, at, 1024);
        // The superblock offsets checked are s_magic at 56, s_block_group_nr at 90 and
        // s_free_blocks_count at 12. Each backup must carry its own group number and the same free
        // count as the main superblock.
        EXPECT_EQ(U16(copy, 56), 0xEF53) << "group " << group;
        EXPECT_EQ(U16(copy, 90), group) << "s_block_group_nr of group " << group;
        EXPECT_EQ(U32(copy, 12), U32(superblock, 12)) << "free blocks in the copy of group " << group;
    }
}

// The group counts follow from size / block size / 1024 blocks per group: 52 MiB at 1 KiB blocks
// gives 52, 120 MiB at 4 KiB blocks gives 30, and 40 MiB at 4 KiB blocks gives 10.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FormatVolumes,
    ::testing::Values(VolumeCase{"Kib1Resize256", 1024, 256, 52 << 20, {"-g", "1024", "-N", "1664"}, 52},
                      VolumeCase{"Kib1Plain128", 1024, 128, 52 << 20, {"-g", "1024", "-O", "^resize_inode"}, 52},
                      VolumeCase{"Kib4Resize256", 4096, 256, 120 << 20, {"-g", "1024", "-N", "960"}, 30},
                      VolumeCase{"Kib4Plain128", 4096, 128, 40 << 20, {"-g", "1024", "-O", "^resize_inode"}, 10}),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.name); });

TEST_F(FormatTest, TheRawAreaGetsItsDescriptorsAtTheirUnitsAndTheNameGoes) {
    const auto built = AddDisk(2, {Ext2(4 << 20, 1024, 256, {}), Raw(10000 * kUnit)});
    const uint64_t area = built.partitions[1].firstSector * 512;
    nvrtest::FaultyDrives faulty(Devices());
    nvrtest::DriveFaults tagSectorOne;  // tag sector 1 refuses writes
    // Sector 1 of the area refuses writes. The format must go on and put the tag in the next
    // sector that accepts one, which the check on offset 44 below reads as 2.
    tagSectorOne.failingWrites = {{area / 512 + 1, 1}};
    faulty.takeOver(2, tagSectorOne);
    const std::string image = faulty.imagePath(2);
    // The faulty drive takes the disk over before the scan, so every write the format makes goes
    // through it, and image names the file it writes to.
    Scan();
    ASSERT_STREQ(TQHD_GetDeviceInfoByRName("/2/", 1)->szName, "REC-B");
    ASSERT_EQ(Format(2).events.back(), (Event{kDone, TQHD_OK}));
    const auto super = ReadBytes(image, area, 512);
    EXPECT_EQ(U32(super, 4), 0x5A5A4141u);
    EXPECT_EQ(U32(super, 8), 9900u) << "N";
    EXPECT_EQ(U32(super, 16), 9u) << "D";
    EXPECT_EQ(U32(super, 32), 1u) << "B";
    // The last field equals the area's 10000 units.
    EXPECT_EQ(U32(super, 36), 10000u) << "T";
    EXPECT_EQ(U32(super, 44), 2u) << "the first sector that takes a write holds the tag";
    EXPECT_EQ(U16(super, 60), 0x1314);
    // Offsets 132 to 160 list the eight units that hold bitmap copies, units 1 to 8.
    for (uint32_t copy = 0; copy < 8; ++copy) EXPECT_EQ(U32(super, 132 + 4 * copy), 1 + copy);
    EXPECT_EQ(std::vector<uint8_t>(super.begin() + 165, super.begin() + 197), std::vector<uint8_t>(32, 0));
    // A second copy of the first sector sits 3584 bytes (seven sectors) into the area, and the
    // last unit, 9999, repeats both that sector and the tag.
    EXPECT_EQ(ReadBytes(image, area + 3584, 512), super);
    const auto tag = ReadBytes(image, area + 2 * 512, 512);
    EXPECT_EQ(U32(tag, 0), 0x41615252u);
    EXPECT_EQ(U32(tag, 488), 9900u);
    EXPECT_EQ(ReadBytes(image, area + 9999 * kUnit, 512), super);
    EXPECT_EQ(ReadBytes(image, area + 9999 * kUnit + 2 * 512, 512), tag);
    for (uint32_t copy = 0; copy < 8; ++copy) {
        const auto bitmap = ReadBytes(image, area + (1 + copy) * kUnit, kUnit);
        std::vector<uint8_t> expected(kUnit, 0);
        // Unit 9999 is bit 9999 % 8 = 7 of byte 9999 / 8 = 1249, so that byte reads 0x80. Only
        // copies 0 and 1 carry this bit; the other six copies are all zero.
        if (copy < 2) expected[9999 / 8] = 0x80;  // bit 9999: the last unit
        EXPECT_TRUE(bitmap == expected) << "bitmap copy " << copy;
    }
    EXPECT_STREQ(TQHD_GetDeviceInfoByRName("/2/", 1)->szName, "") << "the listed name follows the disk";
}

TEST_F(FormatTest, BusyListsOpenObjectsAndUnsupportedLayoutsAreRefused) {
    AddDisk(1, {Ext2(4 << 20, 1024, 256, {}, Files(2)), Raw(4 << 20)});
    AddDisk(2, {Ext2(4 << 20, 1024, 256, {}), Raw(4 << 20), Ext2(4 << 20, 1024, 256, {})});
    auto blankThird = Raw(4 << 20);
    blankThird.kind = PartitionKind::Blank;
    AddDisk(3, {Ext2(4 << 20, 1024, 256, {}), Raw(4 << 20), blankThird, Ext2(4 << 20, 1024, 256, {})});
    AddDisk(4, {Ext2(4 << 20, 1024, 256, {}), Raw(4 << 20)});
    // A mounts entry for disk 4 makes that disk count as in use.
    WriteText(Devices().path() + "/mounts", "/media/nvr 4\n");
    Scan();
    TQHD_HANDLE a = TQHD_OpenFindFileByRName("/1/0/");
    TQHD_HANDLE b1 = TQHD_OpenFindFileByRName("/1/0/");
    TQHD_HANDLE b2 = TQHD_OpenFindFileByRName("/1/0/sub/");
    // B.exe owns two handles, so the busy list counts per program name: "A.exe(1);B.exe(2)".
    TQHD_SetExeFileName(a, "A.exe");
    TQHD_SetExeFileName(b1, "B.exe");
    TQHD_SetExeFileName(b2, "B.exe");
    int32_t result = 1;
    char text[64] = "";
    EXPECT_EQ(TQHD_FormatHDDByRName("/1/", &result, 0, text, sizeof text), nullptr);
    EXPECT_EQ(result, TQHD_E_INUSE);
    EXPECT_STREQ(text, "A.exe(1);B.exe(2)");
    char forced[64] = "";
    TQHD_DISK_INFO info{80, 0, 1, 0, {}};
    // Flag 1 forces the format. The call still returns a handle, yet the result is TQHD_E_INUSE
    // and the busy list stays empty, so open objects stop even a forced format.
    EXPECT_NE(TQHD_FormatHDDByFind(&info, &result, 1, forced, sizeof forced), nullptr);
    EXPECT_EQ(result, TQHD_E_INUSE) << "forced, but objects are open on the disk";
    EXPECT_STREQ(forced, "");
    for (TQHD_HANDLE handle : {a, b1, b2}) TQHD_CloseHandle(handle);
    TQHD_HANDLE plain = TQHD_OpenFindFileByRName("/1/0/");
    // An open directory with no program name returns a handle but still refuses with TQHD_E_INUSE.
    EXPECT_NE(TQHD_FormatHDDByRName("/1/", &result, 0, text, sizeof text), nullptr);
    EXPECT_EQ(result, TQHD_E_INUSE) << "an open directory without a program name";
    TQHD_CloseHandle(plain);

    struct Case {
        const char* rname;
        int32_t result;
    };
    // Disk 2 has two ext2 volumes and disk 3 has a blank partition among its four, so their
    // layouts are refused. Disk 4 is mounted, and disk 5 was never added.
    for (const Case& c : {Case{"/2/", TQHD_E_UNRECOGNISED}, Case{"/3/", TQHD_E_BADFS}, Case{"/4/", TQHD_E_INUSE},
                          Case{"/5/", TQHD_E_UNAVAILABLE}}) {
        char unused[16] = "";
        result = 1;
        TQHD_FormatHDDByRName(c.rname, &result, 1, unused, sizeof unused);
        EXPECT_EQ(result, c.result) << c.rname;
    }
    // Removing the mounts file keeps disk 4 from counting as in use in later tests.
    std::remove((Devices().path() + "/mounts").c_str());
    // Files(2) left f0 and sub in the root of volume 0, and they are still there.
    EXPECT_EQ(RootNames(1, 0).size(), 2u) << "nothing was formatted";
}

TEST(BusyList, ItemsAreAppendedWhileRoomIsLeftAndCutToTheBuffer) {
    const std::vector<drelmo::OwnerCount> owners{{"A.exe", 1}, {"B.exe", 2}, {"Player.exe", 12}};
    struct Case {
        int32_t size;
        const char* expected;
    };
    // The cases show that a further item is written only when at least six characters of room
    // remain, and is then cut to fit. With 14 bytes, "A.exe(1)" leaves room for 5 characters and
    // nothing more is added; with 15 bytes there is room for 6, giving ";B.exe". With 6 bytes the
    // first item gets nothing, and with 7 it gets "A.exe(".
    for (const Case& c : {Case{64, "A.exe(1);B.exe(2);Player.exe(12)"}, Case{24, "A.exe(1);B.exe(2);Playe"},
                          Case{14, "A.exe(1)"}, Case{15, "A.exe(1);B.exe"}, Case{6, ""}, Case{7, "A.exe("}}) {
        char text[64] = "";
        drelmo::AppendBusyList(text, c.size, owners);
        EXPECT_STREQ(text, c.expected) << "text size " << c.size;
    }
}

// Volume 0 is formatted, volume 2 is stopped before its first group, volume 3 is not reached.
TEST_F(FormatTest, AStopInsideAnExt2VolumeKeepsTheVolumesAlreadyDone) {
    const auto built = AddDisk(6, {Ext2(8 << 20, 1024, 256, {}, Files(3)), Raw(4 << 20),
                                    Ext2(8 << 20, 1024, 256, {}, Files(3)), Ext2(4 << 20, 1024, 256, {}, Files(3))});
    Scan();
    TQHD_HANDLE disk = TQHD_OpenHardDiskByRName("/6/");
    // 0x1000002 is the start of volume 2, so the stop request lands after volumes 0 and 1 are
    // done.
    const Formatted formatted = Format(6, [disk](const Event& event) {
        if (event.code == kProgress && event.value == 0x1000002) TQHD_Stop(disk);
        return event.value;
    });
    ASSERT_GE(formatted.events.size(), 2u);
    EXPECT_EQ(formatted.events.back(), (Event{kDone, TQHD_E_STOPPED}));
    // The last progress event before the stop is 0x200000A, with no group event after it, so no
    // group of volume 2 was written.
    EXPECT_EQ(formatted.events[formatted.events.size() - 2], (Event{kProgress, 0x200000A}));
    const std::string image = Devices().entryPath(6);
    EXPECT_TRUE(nvrtest::checkVolume(image, built.partitions[0].firstSector * 512).succeeded());
    EXPECT_TRUE(RootNames(6, 0).empty());
    // Stopping after the raw area still leaves the listed name empty.
    EXPECT_STREQ(TQHD_GetDeviceInfoByRName("/6/", 1)->szName, "");
    EXPECT_EQ(RootNames(6, 3).size(), 3u) << "volume 3 keeps its files";
}

// Old inode bitmaps are read in batches; one that cannot be read costs only its own group: the
// format goes on, the groups before and after it are cleared where their bitmaps mark inodes in
// use, and the group whose bitmap could not vouch for anything has its whole table cleared.
TEST_F(FormatTest, AnUnreadableOldInodeBitmapCostsOnlyItsGroup) {
    constexpr uint32_t kGroups = 52;
    // 52 MiB at 1 KiB blocks in groups of 1024 makes 52 groups, and -N 1664 spreads the 60 files'
    // inodes over more than one group.
    const auto built = AddDisk(8, {Ext2(52 << 20, 1024, 256, {"-g", "1024", "-N", "1664"}, Files(60)), Raw(4 << 20)});
    nvrtest::FaultyDrives faulty(Devices());
    faulty.takeOver(8, {});
    Scan();
    const std::string image = faulty.imagePath(8);
    const uint64_t volume = built.partitions[0].firstSector * 512;
    // With 1 KiB blocks the group descriptors start in block 2, 32 bytes each; field 4 is a
    // group's inode bitmap block and field 8 its inode table block. Offset 40 in the superblock is
    // the number of inodes per group.
    const auto descriptors = ReadBytes(image, volume + 2048, 32 * kGroups);
    const uint32_t inodesPerGroup = U32(ReadBytes(image, volume + 1024, 1024), 40);
    auto blockOf = [&](uint32_t group, uint32_t field) { return volume + uint64_t{U32(descriptors, 32 * group + field)} * 1024; };
    auto inUse = [&](uint32_t group, uint32_t inode) {
        const auto bitmap = ReadBytes(image, blockOf(group, 4), 1024);
        return ((bitmap[inode / 8] >> (inode % 8)) & 1) != 0;
    };
    // Where the inodes that a group's old bitmap marks in use lie (beyond those the format writes anew).
    auto usedInodes = [&](uint32_t group) {
        std::vector<uint64_t> places;
        // Group 0 starts at index 11: inodes 1 to 11 are the ones the format writes anew.
        for (uint32_t inode = group == 0 ? 11 : 0; inode < inodesPerGroup; ++inode)
            if (inUse(group, inode)) places.push_back(blockOf(group, 8) + inode * 256);
        return places;
    };
    std::vector<std::vector<uint64_t>> used;
    for (uint32_t group = 0; group < kGroups; ++group) used.push_back(usedInodes(group));
    // The faulty group holds used inodes and a free one.
    const uint32_t faultyGroup = static_cast<uint32_t>(std::find_if(used.begin() + 1, used.end(), [&](const auto& places) {
                                                           return !places.empty() && places.size() < inodesPerGroup;
                                                       }) - used.begin());
    ASSERT_LT(faultyGroup + 1, kGroups) << "the files fill more than one group";
    ASSERT_FALSE(used[0].empty());
    // A mark in an unused inode of the faulty group and of the last group shows which tables were
    // cleared whole: a group whose bitmap vouches keeps its unused inodes as they are.
    auto freeInode = [&](uint32_t group) {
        uint32_t inode = 0;
        while (inode < inodesPerGroup && inUse(group, inode)) ++inode;
        return inode;
    };
    const uint32_t markedGroups[] = {faultyGroup, kGroups - 1};
    std::vector<uint64_t> marked;
    for (uint32_t group : markedGroups) {
        ASSERT_LT(freeInode(group), inodesPerGroup) << "group " << group << " has a free inode";
        marked.push_back(blockOf(group, 8) + uint64_t{freeInode(group)} * 256);
    }
    const std::vector<uint8_t> mark{0x4D, 0x41, 0x52, 0x4B};
    // The mark goes 100 bytes into a free inode. It survives only where the format relied on the
    // bitmap and left unused inodes alone.
    for (uint64_t place : marked) WriteBytes(image, place + 100, mark);

    nvrtest::DriveFaults unreadableBitmap;
    // Two 512-byte sectors make up the faulty group's single 1 KiB bitmap block; only that block
    // fails to read.
    unreadableBitmap.failingReads = {{blockOf(faultyGroup, 4) / 512, 2}};
    faulty.setFaults(8, unreadableBitmap);
    const Formatted formatted = Format(8);
    // The faults are lifted before the checks, so the reads below see the image as it was written.
    faulty.setFaults(8, {});
    EXPECT_EQ(formatted.events.back(), (Event{kDone, TQHD_OK}));
    auto cleared = [&](uint64_t place) {
        const auto inode = ReadBytes(image, place, 256);
        return std::all_of(inode.begin(), inode.end(), [](uint8_t byte) { return byte == 0; });
    };
    for (uint32_t group = 0; group < kGroups; ++group)
        EXPECT_TRUE(std::all_of(used[group].begin(), used[group].end(), cleared)) << "group " << group;
    // The faulty group's free inode lost its mark, while the last group, whose bitmap was read,
    // keeps its mark.
    EXPECT_TRUE(cleared(marked[0])) << "the unvouched table is cleared whole";
    EXPECT_EQ(ReadBytes(image, marked[1] + 100, 4), mark) << "a vouched table is cleared only where inodes were in use";
    const auto check = nvrtest::checkVolume(image, volume);
    EXPECT_TRUE(check.succeeded()) << check.output;
}

void PutU16(const std::string& image, uint64_t offset, uint16_t value) {
    // Writes are little-endian, matching U16 and U32.
    WriteBytes(image, offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}
void PutU32(const std::string& image, uint64_t offset, uint32_t value) {
    WriteBytes(image, offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

// Where a damage is done: the image, its ext2 volume (1 KiB blocks) and the partition table.
struct DamageSite {
    std::string image;
    uint64_t volume = 0;
    uint64_t superblock() const { return volume + 1024; }
    uint64_t descriptor(uint32_t group) const { return volume + 2048 + 32 * group; }
    uint64_t block(uint32_t number) const { return volume + uint64_t{number} * 1024; }
    uint32_t field(uint64_t offset) const { return U32(ReadBytes(image, offset, 4), 0); }
    // Byte 446 of sector 0 starts the MBR partition table of 16-byte entries; offset 12 in an
    // entry is the partition's length in sectors.
    static uint64_t entry(int index) { return 446 + 16 * index; }
};

enum class When { BeforeScan, AfterScan };

struct DamageCase {
    const char* name;
    std::function<void(const DamageSite&)> damage;
    int32_t refusal;  // TQHD_OK: formatted into a volume e2fsck accepts
    // Damage done after the disk was listed reaches the format's own checks; the reader refuses
    // a superblock it would not follow before the format is ever asked.
    When when = When::AfterScan;
};

// Each damaged volume, made from a real mke2fs volume with files in use, is either formatted into
// a volume e2fsck accepts, or refused at the start with not one byte of the drive written.
TEST_F(FormatTest, DamagedVolumesAreFormattedSoundlyOrRefusedUntouched) {
    const DamageCase cases[] = {
        {"zeroed group-0 inode bitmap",
         [](const DamageSite& site) {
             WriteBytes(site.image, site.block(site.field(site.descriptor(0) + 4)), std::vector<uint8_t>(1024, 0));
         },
         TQHD_OK},
        {"inode bitmap of group 0 marks fewer inodes than its descriptor counts",
         [](const DamageSite& site) {
             const uint64_t bitmap = site.block(site.field(site.descriptor(0) + 4));
             // Byte 2 of the bitmap covers bits 16 to 23, which are inodes 17 to 24 when inodes
             // are counted from 1.
             WriteBytes(site.image, bitmap + 2, {0x00});  // inodes 17 to 24 look free
         },
         TQHD_OK},
        {"revision 2", [](const DamageSite& site) { PutU32(site.image, site.superblock() + 76, 2); }, TQHD_E_BADFS},
        {"revision 2 before the disk is listed", [](const DamageSite& site) { PutU32(site.image, site.superblock() + 76, 2); },
         TQHD_E_UNAVAILABLE, When::BeforeScan},
        {"inode size 128 over a table of 256-byte inodes",
         [](const DamageSite& site) { PutU16(site.image, site.superblock() + 88, 128); }, TQHD_OK},
        {"inode size 512 over a table of 256-byte inodes",
         [](const DamageSite& site) { PutU16(site.image, site.superblock() + 88, 512); }, TQHD_OK},
        {"inode size 192", [](const DamageSite& site) { PutU16(site.image, site.superblock() + 88, 192); }, TQHD_E_BADFS},
        {"group 1's inode table moved on by 64 blocks",
         [](const DamageSite& site) {
             PutU32(site.image, site.descriptor(1) + 8, site.field(site.descriptor(1) + 8) + 64);
         },
         TQHD_OK},
        {"group 0's inode table over its bitmaps",
         [](const DamageSite& site) { PutU32(site.image, site.descriptor(0) + 8, site.field(site.descriptor(0))); },
         TQHD_E_BADFS},
        {"group 2's inode table in group 1",
         [](const DamageSite& site) { PutU32(site.image, site.descriptor(2) + 8, site.field(site.descriptor(1) + 8) + 600); },
         TQHD_E_BADFS},
        {"partition 1 reaching into partition 2",
         [](const DamageSite& site) {
             // Adding 8 sectors to partition 1's length makes it overlap partition 2; the disk is
             // still listed (its open succeeds), but formatting it is refused.
             PutU32(site.image, DamageSite::entry(0) + 12, site.field(DamageSite::entry(0) + 12) + 8);
         },
         TQHD_E_UNRECOGNISED, When::BeforeScan},
        {"partition 2 beyond the drive's end",
         [](const DamageSite& site) {
             PutU32(site.image, DamageSite::entry(1) + 12, site.field(DamageSite::entry(1) + 12) + 2048);
         },
         TQHD_E_UNRECOGNISED, When::BeforeScan},
    };
    // Each case gets its own freshly built drive, starting at number 10, so no damage carries over
    // into the next case.
    int drive = 10;
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = AddDisk(drive, {Ext2(24 << 20, 1024, 256, {"-g", "8192"}, Files(40)), Raw(4 << 20)});
        const DamageSite site{Devices().entryPath(drive), built.partitions[0].firstSector * 512};
        if (c.when == When::BeforeScan) c.damage(site);
        Scan();
        // Only a refusal of TQHD_E_UNAVAILABLE leaves the disk unlisted; every other case must
        // open.
        EXPECT_EQ(TQHD_OpenHardDiskByRName(Prefix(drive).c_str()) != nullptr, c.refusal != TQHD_E_UNAVAILABLE);
        if (c.when == When::AfterScan) c.damage(site);
        if (c.refusal == TQHD_OK) {
            EXPECT_EQ(Format(drive).events.back(), (Event{kDone, TQHD_OK}));
            const auto check = nvrtest::checkVolume(site.image, site.volume);
            EXPECT_TRUE(check.succeeded()) << check.output;
            EXPECT_TRUE(RootNames(drive, 0).empty());
        } else {
            // The whole image is read before and after the refused call and compared byte for
            // byte.
            const auto whole = [&] { return ReadBytes(site.image, 0, std::filesystem::file_size(site.image)); };
            const std::vector<uint8_t> before = whole();
            int32_t result = 1;
            char text[16] = "";
            TQHD_FormatHDDByRName(Prefix(drive).c_str(), &result, 0, text, sizeof text);
            EXPECT_EQ(result, c.refusal);
            EXPECT_TRUE(whole() == before) << "nothing was written";
        }
        ++drive;
    }
}

// Disks with equal names share a group; a formatted disk's name is empty, and an empty name
// calls for a group of its own.
TEST_F(FormatTest, AFormattedDiskLeavesTheGroupOfItsOldName) {
    // Disks 3 and 4 share the name REC-SAME, while disk 5's raw area has an empty name.
    AddDisk(3, {Ext2(4 << 20, 1024, 256, {}), Raw(4 << 20, "REC-SAME")});
    AddDisk(4, {Ext2(4 << 20, 1024, 256, {}), Raw(4 << 20, "REC-SAME")});
    AddDisk(5, {Ext2(4 << 20, 1024, 256, {}), Raw(4 << 20, "")});
    Scan();
    auto group = [](int number) { return TQHD_GetDeviceInfoByRName(Prefix(number).c_str(), 1)->info.lGroup; };
    ASSERT_EQ(group(3), group(4));
    ASSERT_NE(group(5), group(3));
    const int32_t sharedGroup = group(4);
    ASSERT_EQ(Format(3).events.back(), (Event{kDone, TQHD_OK}));
    EXPECT_STREQ(TQHD_GetDeviceInfoByRName("/3/", 1)->szName, "");
    // After the format, disk 3 moves out of the shared group and into a group of its own.
    EXPECT_NE(group(3), sharedGroup) << "no longer in the group of REC-SAME";
    EXPECT_NE(group(3), group(5)) << "an empty name shares no group";
    EXPECT_EQ(group(4), sharedGroup) << "the other disk keeps its group";
}

TEST_F(FormatTest, ADiskUnpluggedWhileItFormatsEndsTheWorkerWithACode) {
    // 24 MiB at 1 KiB blocks in groups of 1024 makes 24 groups, so group g reports 0x200000A + g *
    // 90 / 24.
    AddDisk(7, {Ext2(24 << 20, 1024, 256, {"-g", "1024"}), Raw(4 << 20)});
    Scan();
    TQHD_HANDLE disk = TQHD_OpenHardDiskByRName("/7/");
    EventRecorder recorder(disk);
    std::promise<void> unplugged;
    auto removed = unplugged.get_future();
    recorder.onEvent = [&unplugged](const Event& event) {
        // 0x200000A + 3 is group 1, since 1 * 90 / 24 = 3.
        if (event.value == 0x200000A + 3) {  // a group of volume 0 is written
            Devices().remove(7);
            // The promise is set before the worker waits, so the test thread can go on to
            // RemovalCheck while the worker is held in this callback.
            unplugged.set_value();
            // The worker goes on only once the library has dropped the disk, so the unplugging
            // meets it with groups still to write however fast the format runs.
            EXPECT_TRUE(WaitUntilUnlisted("/7/"));
        }
        return event.value;
    };
    int32_t result = 1;
    char text[8] = "";
    ASSERT_EQ(TQHD_FormatHDDByRName("/7/", &result, 0, text, sizeof text), disk);
    ASSERT_EQ(result, TQHD_OK);
    // Blocks until the drive is removed, so RemovalCheck runs only after the device is gone.
    removed.wait();
    drelmo::TheInventory().RemovalCheck();
    const auto events = recorder.Events();
    ASSERT_FALSE(events.empty());
    // The removal ends the format's run with TQHD_E_NOTFOUND instead of TQHD_OK.
    EXPECT_EQ(events.back(), (Event{kDone, TQHD_E_NOTFOUND}));
}

}  // namespace
}  // namespace maintenancetest
