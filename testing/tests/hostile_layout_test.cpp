// The hostile run's own reading of a drive: boot record entries, inodes, block tables and
// directory entries of a real mke2fs volume, checked against debugfs and the builder's layout.
#include "sample_layout.h"

#include "disk_image_builder.h"
#include "image_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace hostile {
namespace {

constexpr uint64_t kBigFileSize = (2 << 20) + 1234;  // reaches the double indirect table with 1 KiB blocks

class HostileLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new nvrtest::TempDir("hostile-layout");
        image_ = scratch_->file("disk.img");
        built_ = nvrtest::buildDiskImage(
            nvrtest::standardNvrDisk({nvrtest::TreeEntry::text("notes.txt", "hello\n"), nvrtest::TreeEntry::directory("data/"),
                                      nvrtest::TreeEntry::pattern("data/big.bin", kBigFileSize, 7)},
                                     "LAYOUT"),
            image_);
    }
    static void TearDownTestSuite() { delete scratch_; }

    uint64_t volumeStart() const { return built_.partitions[0].firstSector * kSectorSize; }
    Ext2Volume volume() const { return Ext2Volume(image_, volumeStart(), built_.partitions[0].sectorCount * kSectorSize); }
    // The block debugfs maps a file's logical block to.
    uint32_t debugfsBlock(const std::string& file, uint64_t logical) const {
        const nvrtest::ProcessResult mapped =
            nvrtest::debugfs(image_, volumeStart(), "bmap " + file + " " + std::to_string(logical));
        std::istringstream output(mapped.output.substr(mapped.output.find('\n') + 1));
        uint32_t block = 0;
        output >> block;
        return block;
    }

    static nvrtest::TempDir* scratch_;
    static std::string image_;
    static nvrtest::BuiltDisk built_;
};

nvrtest::TempDir* HostileLayoutTest::scratch_ = nullptr;
std::string HostileLayoutTest::image_;
nvrtest::BuiltDisk HostileLayoutTest::built_;

TEST_F(HostileLayoutTest, BootRecordEntriesAreWhereTheBuilderPutThePartitions) {
    const DriveLayout drive = readDriveLayout(1, image_);
    EXPECT_EQ(drive.size, built_.sizeBytes);
    for (int index = 0; index < 2; ++index) {
        EXPECT_EQ(drive.entryStart(index), built_.partitions[index].firstSector * kSectorSize);
        EXPECT_EQ(drive.entrySize(index), built_.partitions[index].sectorCount * kSectorSize);
    }
    EXPECT_EQ(drive.entries[2].sectorCount, 0u);
}

TEST_F(HostileLayoutTest, BlockMapAgreesWithDebugfsAcrossEveryTableBoundary) {
    const Ext2Volume reader = volume();
    const auto number = reader.lookup("data/big.bin");
    ASSERT_TRUE(number.has_value());
    const Inode inode = reader.inode(*number);
    EXPECT_EQ(inode.size, kBigFileSize);
    const BlockMap map = reader.blockMap(inode);
    ASSERT_EQ(map.data.size(), (kBigFileSize + 1023) / 1024);
    // Direct, single indirect, first and later tables of the double indirect block, the last block.
    for (uint64_t logical : std::vector<uint64_t>{0, 11, 12, 267, 268, 523, 524, map.data.size() - 1})
        EXPECT_EQ(map.data[logical], debugfsBlock("/data/big.bin", logical)) << "logical block " << logical;
    // One single indirect table, one double indirect table and the single tables under it.
    EXPECT_EQ(map.tables.front(), inode.blocks[12]);
    EXPECT_EQ(map.tables.size(), 1u + 1u + (map.data.size() - 12 - 256 + 255) / 256);
}

TEST_F(HostileLayoutTest, FilePositionsHoldTheFilesBytes) {
    const Ext2Volume reader = volume();
    const BlockMap map = reader.blockMap(reader.inode(*reader.lookup("data/big.bin")));
    for (uint64_t position : {uint64_t{0}, uint64_t{1023}, uint64_t{12 * 1024 + 5}, kBigFileSize - 1}) {
        const std::vector<uint8_t> byte = reader.read(reader.filePosition(map, position), 1);
        EXPECT_EQ(byte.at(0), nvrtest::patternByte(7, position)) << "position " << position;
    }
    EXPECT_THROW(reader.filePosition(map, map.data.size() * 1024), std::runtime_error);
}

TEST_F(HostileLayoutTest, DirectoryEntriesNameTheTree) {
    const Ext2Volume reader = volume();
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : reader.entries(2)) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "data", "lost+found", "notes.txt"}));
    const auto data = reader.lookup("data");
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(reader.inode(*data).isDirectory());
    EXPECT_FALSE(reader.lookup("data/missing").has_value());
    EXPECT_THROW(reader.entries(*reader.lookup("notes.txt")), std::runtime_error);
}

TEST_F(HostileLayoutTest, RefusesWhatIsNoExt2Volume) {
    // The raw area has no superblock magic.
    EXPECT_THROW(Ext2Volume(image_, built_.partitions[1].firstSector * kSectorSize, 1 << 20), std::runtime_error);
    // A volume said to be smaller than its block count.
    EXPECT_THROW(Ext2Volume(image_, volumeStart(), 1 << 20), std::runtime_error);
}

}  // namespace
}  // namespace hostile
