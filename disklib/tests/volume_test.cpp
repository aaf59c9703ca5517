// Volume set-up from superblocks, and reading files of real volumes made by mke2fs.
#include "volume.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "disk_image_builder.h"
#include "ext2/directory_entry.h"
#include "ext2/group_descriptor.h"
#include "ext2_volume_maker.h"
#include "faulty_drive.h"
#include "nvr/byte_reader.h"

namespace drelmo {
namespace {

// The inputs of SuperblockOf in brace order (blocks, first data block, block-size shift, blocks
// and inodes per group, inode size). Magic and revision default to a dynamic-revision ext2
// superblock, so cases name only the geometry.
struct SuperblockFields {
    uint32_t blocksCount;
    uint32_t firstDataBlock;
    uint32_t logBlockSize;
    uint32_t blocksPerGroup;
    uint32_t inodesPerGroup;
    uint16_t inodeSize;
    uint16_t magic = kExt2Magic;
    uint32_t revision = kDynamicRevision;
};

// The superblock of `fields`, with the inode count that goes with them.
Superblock SuperblockOf(const SuperblockFields& fields) {
    Superblock superblock;
    superblock.blocksCount = fields.blocksCount;
    superblock.firstDataBlock = fields.firstDataBlock;
    superblock.logBlockSize = fields.logBlockSize;
    superblock.blocksPerGroup = fields.blocksPerGroup;
    superblock.inodesPerGroup = fields.inodesPerGroup;
    superblock.inodeSize = fields.inodeSize;
    superblock.magic = fields.magic;
    superblock.revision = fields.revision;
    // The group count is the ceiling of (blocksCount - firstDataBlock) / blocksPerGroup. For
    // example, 8193 blocks from block 1 at 8192 per group gives (8192 + 8191) / 8192 = 1 group and
    // 2048 inodes. With no groups or no blocks after the first data block, inodesCount keeps its
    // default.
    if (fields.blocksPerGroup != 0 && fields.blocksCount > fields.firstDataBlock) {
        const uint64_t groups = (uint64_t{fields.blocksCount} - fields.firstDataBlock + fields.blocksPerGroup - 1) /
                                fields.blocksPerGroup;
        superblock.inodesCount = static_cast<uint32_t>(groups * fields.inodesPerGroup);
    }
    return superblock;
}

// A drive whose partition 0 starts at sector 0 and holds just a superblock.
std::unique_ptr<platform::Drive> DriveWithSuperblock(const Superblock& superblock) {
    // A 4 KiB zero image with the superblock at byte 1024, ext2's fixed superblock offset.
    std::vector<uint8_t> bytes(4096, 0);
    encodeSuperblock(superblock, std::span<uint8_t>(bytes).subspan(1024, 1024));
    return platform::makeMemoryDrive(std::move(bytes));
}

// A partition entry large enough for any volume below.
constexpr PartitionEntry kWholePartition{0x83, 0, 0xFFFFFFFF};

nvr::Result<std::unique_ptr<Volume>> VolumeWith(const Superblock& superblock, PartitionEntry entry = kWholePartition) {
    // The drive is destroyed when this returns. Tests that look something up afterwards build a
    // second drive from the same superblock and pass that one.
    auto drive = DriveWithSuperblock(superblock);
    return Volume::setUp(*drive, 0, entry);
}

nvr::Result<std::unique_ptr<Volume>> VolumeFrom(const SuperblockFields& fields) { return VolumeWith(SuperblockOf(fields)); }

TEST(VolumeSetUp, GroupCountLeavesOutATrailingGroupTooSmallForItsMetadata) {
    // 1 KiB blocks, 8192 blocks per group, 2048 inodes of 128 bytes: 256 inode-table blocks.
    struct Case {
        uint32_t blocksCount;
        uint32_t groups;
    };
    const uint32_t perGroup = 8192;
    const uint32_t metadata = 1 + 256 + 3;  // descriptor blocks + inode table blocks + 3
    // With a metadata of 260 blocks: 16385 blocks give 2 groups, 16386 still 2, 16645 still 2, and
    // 16646 give 3. SuperblockOf counts the trailing group's inodes in every trailing case, yet
    // set-up accepts the superblock.
    const Case cases[] = {
        {1 + 2 * perGroup, 2},                 // an exact multiple: every group counts
        {1 + 2 * perGroup + 1, 2},             // a trailing group of 1 block does not
        {1 + 2 * perGroup + metadata, 2},      // nor one of exactly the metadata size
        {1 + 2 * perGroup + metadata + 1, 3},  // one block more does
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocksCount);
        // 2048 inodes of 128 bytes fill 2048 * 128 / 1024 = 256 inode-table blocks, the 256 in the
        // metadata count.
        auto volume = VolumeFrom({c.blocksCount, 1, 0, perGroup, 2048, 128});
        ASSERT_TRUE(volume);
        EXPECT_EQ((*volume)->groupCount(), c.groups);
        EXPECT_EQ((*volume)->blockSize(), 1024u);
    }
}

TEST(VolumeSetUp, RefusesBlockSizesOtherThan1024And4096) {
    struct Case {
        uint32_t logBlockSize;
        nvr::Code result;
    };
    // Shifts 0 and 2 give 1024- and 4096-byte blocks; 1 and 3 are refused as TQHD_E_BADFS. The
    // cases expect 32 and 34 to be accepted like 0 and 2.
    const Case cases[] = {{0, TQHD_OK}, {2, TQHD_OK}, {1, TQHD_E_BADFS}, {3, TQHD_E_BADFS}, {32, TQHD_OK}, {34, TQHD_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logBlockSize);
        // Shifts 1 and 3 also get first data block 0, so their refusal rests on the block size
        // alone.
        const uint32_t firstDataBlock = c.logBlockSize % 32 == 0 ? 1 : 0;  // block 1 on a 1 KiB-block volume
        EXPECT_EQ(VolumeFrom({1000, firstDataBlock, c.logBlockSize, 8192, 128, 128}).code(), c.result);
    }
    // Zero blocks per group fails as TQHD_E_PARAM, not as a bad file system. SuperblockOf also
    // leaves the inode count unset then.
    EXPECT_EQ(VolumeFrom({1000, 0, 0, 0, 128, 128}).code(), TQHD_E_PARAM) << "no blocks per group";
}

TEST(VolumeSetUp, AWrongMagicLeavesAVolumeWithoutFileSystem) {
    SuperblockFields fields{1000, 1, 0, 8192, 128, 128};
    fields.magic = 0x1234;
    // A wrong magic is not a set-up failure: the volume exists but reports no file system.
    auto volume = VolumeFrom(fields);
    ASSERT_TRUE(volume);
    EXPECT_FALSE((*volume)->hasFileSystem());
    auto drive = DriveWithSuperblock(SuperblockOf(fields));
    // Looking up the root inode then gives TQHD_E_NOTFOUND, unlike the raw area's
    // TQHD_E_UNAVAILABLE.
    EXPECT_EQ((*volume)->lookup(*drive, 2).code(), TQHD_E_NOTFOUND);
}

// A superblock ext2 would never write is refused at set-up like an unsupported block size, so
// no number of it is ever followed.
TEST(VolumeSetUp, RefusesGeometryTheFormatterWouldRefuse) {
    // One group: 8193 blocks of 1 KiB from block 1, 8192 per group, 2048 inodes of 256 bytes, with
    // a matching inode count.
    const Superblock valid = SuperblockOf({8193, 1, 0, 8192, 2048, 256});
    struct Case {
        const char* name;
        std::function<void(Superblock&)> damage;
        // The largest 32-bit sector count, so by default the partition never limits the volume.
        uint32_t partitionSectors = 0xFFFFFFFF;
    };
    // 8193 * 2 sectors are exactly 8193 KiB, the volume's length; two sectors fewer leave the last
    // block outside. A 1 KiB bitmap block has 8192 bits, so 8200 blocks per group cannot be
    // mapped.
    const Case cases[] = {
        {"valid", [](Superblock&) {}},
        {"exactly its partition", [](Superblock&) {}, 8193 * 2},
        {"one block beyond its partition", [](Superblock&) {}, 8193 * 2 - 2},
        {"revision 2", [](Superblock& s) { s.revision = 2; }},
        {"inode size 64", [](Superblock& s) { s.inodeSize = 64; }},
        {"inode size 384", [](Superblock& s) { s.inodeSize = 384; }},
        {"inode size beyond the block", [](Superblock& s) { s.inodeSize = 2048; }},
        {"blocks per group beyond one bitmap block", [](Superblock& s) { s.blocksPerGroup = 8200; }},
        {"no inodes per group", [](Superblock& s) { s.inodesPerGroup = 0; }},
        {"first data block 0 with 1 KiB blocks", [](Superblock& s) { s.firstDataBlock = 0; }},
        {"nothing after the first data block", [](Superblock& s) { s.blocksCount = 1; }},
        {"inode count of another geometry", [](Superblock& s) { s.inodesCount += 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Superblock superblock = valid;
        c.damage(superblock);
        // validateGeometry with the partition's byte length decides what set-up must return. The
        // check below makes each damaged case really fail it, so set-up and validateGeometry agree
        // case by case.
        const bool fits = validateGeometry(superblock, uint64_t{c.partitionSectors} * 512) == GeometryFault::None;
        EXPECT_EQ(VolumeWith(superblock, PartitionEntry{0x83, 0, c.partitionSectors}).code(),
                  fits ? TQHD_OK : TQHD_E_BADFS);
        EXPECT_EQ(fits, std::string(c.name).starts_with("valid") || std::string(c.name).starts_with("exactly"));
    }
}

// Revision 0 stores no inode size: its inodes are 128 bytes, and the inode table is that long.
TEST(VolumeSetUp, RevisionZeroHas128ByteInodes) {
    // The inode-size field is 0 here, so the 128 read back comes from the revision rule.
    Superblock superblock = SuperblockOf({8193, 1, 0, 8192, 2048, 0});
    superblock.revision = kGoodOldRevision;
    auto volume = VolumeWith(superblock);
    ASSERT_TRUE(volume);
    EXPECT_EQ((*volume)->superblock().inodeSize, 128);
}

TEST(VolumeSetUp, TheRawDataAreaHasNoFileSystem) {
    auto drive = DriveWithSuperblock(SuperblockOf({1000, 1, 0, 8192, 128, 128}));
    // Partition index 1 is the raw data area. Set-up succeeds without a file system, and lookups
    // report TQHD_E_UNAVAILABLE.
    auto volume = Volume::setUp(*drive, 1, PartitionEntry{0x83, 0, 8});
    ASSERT_TRUE(volume);
    EXPECT_FALSE((*volume)->hasFileSystem());
    EXPECT_EQ((*volume)->lookup(*drive, 2).code(), TQHD_E_UNAVAILABLE);
}

// A descriptor ext2 would not write (here: an inode table over the group's block bitmap) costs
// the inodes of its own group; the other groups stay readable.
TEST(VolumeDescriptors, ABadDescriptorLosesOnlyTheInodesOfItsGroup) {
    nvrtest::TempDir dir;
    const std::string image = dir.file("volume.img");
    constexpr uint64_t kBytes = 8 << 20;
    { std::ofstream create(image, std::ios::binary); }
    std::filesystem::resize_file(image, kBytes);
    nvrtest::Ext2Options options;
    // The mke2fs options -g 2048 (blocks per group) and -N 512 (inodes) give the volume several
    // groups, which the next assertions require.
    options.extraOptions = {"-g", "2048", "-N", "512"};
    nvrtest::makeExt2Volume(image, 0, kBytes, options);
    std::ifstream input(image, std::ios::binary);
    std::vector<uint8_t> bytes(kBytes);
    input.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(kBytes));
    const PartitionEntry entry{0x83, 0, static_cast<uint32_t>(kBytes / 512)};

    auto intact = platform::makeMemoryDrive(bytes);
    auto volume = Volume::setUp(*intact, 0, entry);
    ASSERT_TRUE(volume);
    ASSERT_GT((*volume)->groupCount(), 1u);
    // The first inode of group 1: unused, but its lookup reads group 1's inode table.
    const uint32_t elsewhere = (*volume)->superblock().inodesPerGroup + 1;
    ASSERT_TRUE((*volume)->lookup(*intact, kRootInode));
    ASSERT_TRUE((*volume)->lookup(*intact, elsewhere));
    const uint32_t otherGroup = 1;

    struct Case {
        uint32_t damagedGroup;
        bool rootFound;
        bool elsewhereFound;
    };
    // The root, inode 2, lies in group 0. Damaging group 0 loses the root but keeps group 1's
    // inode, and damaging group 1 does the reverse.
    for (const Case& c : {Case{0, false, true}, Case{otherGroup, true, false}}) {
        SCOPED_TRACE(c.damagedGroup);
        // Each case damages a fresh copy of the intact bytes, so damage never carries into the
        // next case.
        std::vector<uint8_t> damaged = bytes;
        // The descriptor table is taken to start at byte 2048, at 32 bytes per descriptor, so
        // group 1's descriptor starts at 2080.
        const auto descriptor = std::span<uint8_t>(damaged).subspan(2048 + 32 * c.damagedGroup, 32);
        GroupDescriptor fields = decodeGroupDescriptor(descriptor);
        // Points the inode table at the group's own block bitmap, an overlap ext2 never writes.
        fields.inodeTable = fields.blockBitmap;
        encodeGroupDescriptor(fields, descriptor);
        auto drive = platform::makeMemoryDrive(std::move(damaged));
        auto damagedVolume = Volume::setUp(*drive, 0, entry);
        ASSERT_TRUE(damagedVolume);
        EXPECT_EQ(static_cast<bool>((*damagedVolume)->lookup(*drive, kRootInode)), c.rootFound);
        EXPECT_EQ(static_cast<bool>((*damagedVolume)->lookup(*drive, elsewhere)), c.elsewhereFound);
    }
}

// A real 1 KiB-block volume with a file that reaches the double-indirect blocks.
class RealVolume : public ::testing::Test {
protected:
    // 300 blocks of 1 KiB. 12 direct and 256 single-indirect blocks cover blocks 0 to 267, so
    // blocks 268 to 299 need the double-indirect block.
    static constexpr uint64_t kSize = 300 * 1024;
    static constexpr uint64_t kSeed = 77;

    void SetUp() override {
        // A standard disk named "V" whose partition 0 holds only f.bin, filled from seed 77.
        nvrtest::DiskPlan plan = nvrtest::standardNvrDisk({nvrtest::TreeEntry::pattern("f.bin", kSize, kSeed)}, "V");
        built_ = nvrtest::buildDiskImage(plan, dir_.file("disk.img"));
        drive_ = platform::openDrivePath(built_.path, platform::Access::Read, platform::kShareRead);
        ASSERT_NE(drive_, nullptr);
        auto volume = Volume::setUp(*drive_, 0, Entry());
        ASSERT_TRUE(volume);
        volume_ = std::move(*volume);
    }

    // The partition entry of the volume, as the boot record holds it.
    PartitionEntry Entry() const {
        return PartitionEntry{0x83, static_cast<uint32_t>(built_.partitions[0].firstSector),
                              static_cast<uint32_t>(built_.partitions[0].sectorCount)};
    }

    // The inode of the file in the root directory.
    Inode FileInode() {
        // Walks the root's directory records by recordLength and stops on a record that fails to
        // decode or has length 0, which would otherwise loop forever.
        auto root = volume_->lookup(*drive_, kRootInode);
        EXPECT_TRUE(root);
        const auto& content = *root->content;
        for (size_t offset = 0; offset + 8 <= content.size();) {
            DirectoryEntry entry;
            if (!decodeDirectoryEntry(content, offset, entry) || entry.recordLength == 0) break;
            if (entry.name == "f.bin") return decodeInode(volume_->lookup(*drive_, entry.inode)->bytes);
            offset += entry.recordLength;
        }
        // When f.bin is missing, the test is marked failed and a default Inode is returned.
        ADD_FAILURE() << "f.bin not found";
        return {};
    }

    nvrtest::TempDir dir_;
    nvrtest::BuiltDisk built_;
    std::unique_ptr<platform::Drive> drive_;
    std::unique_ptr<Volume> volume_;
    // A single block map reused by every read of a test, so pointer blocks read once can serve
    // later reads.
    BlockMap map_;
};

TEST_F(RealVolume, TenBytesFromOffset1020EndAtBlock1Offset6) {
    const Inode inode = FileInode();
    // Byte 1020 of block 0. The 10 bytes are 4 from block 0 (1020 to 1023) and 6 from block 1, so
    // the position ends at block 1, offset 6.
    FilePosition position{0, 1020};
    uint8_t buffer[10];
    ASSERT_EQ(volume_->fileRead(*drive_, inode, position, map_, buffer, 10), 10);
    EXPECT_EQ(position.block, 1u);
    EXPECT_EQ(position.offset, 6u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10), [] {
        std::vector<uint8_t> expected(10);
        // The expected bytes are the pattern from file offset 1020.
        nvrtest::fillPattern(kSeed, 1020, expected);
        return expected;
    }());
}

// Counts the requests that reach a drive.
class CountingDrive : public platform::Drive {
public:
    explicit CountingDrive(platform::Drive& inner) : inner_(inner) {}
    int64_t readAt(uint64_t offset, void* buffer, size_t count) override {
        ++reads;
        return inner_.readAt(offset, buffer, count);
    }
    int64_t writeAt(uint64_t offset, const void* buffer, size_t count) override { return -1; }
    int64_t length() override { return inner_.length(); }
    bool flush() override { return true; }
    int reads = 0;

private:
    platform::Drive& inner_;
};

TEST_F(RealVolume, AContiguousFileIsReadWithOneRequestPerBlockTable) {
    const Inode inode = FileInode();
    CountingDrive counting(*drive_);
    FilePosition position;
    // One call for the whole 307200-byte file, so the request count reflects how runs of
    // contiguous blocks are merged.
    std::vector<uint8_t> buffer(kSize);
    ASSERT_EQ(volume_->fileRead(counting, inode, position, map_, buffer.data(), kSize), static_cast<int32_t>(kSize));
    // The direct blocks; the single-indirect block and its run; the double-indirect block, its
    // first pointer block and that block's run.
    EXPECT_EQ(counting.reads, 6);
    std::vector<uint8_t> expected(kSize);
    nvrtest::fillPattern(kSeed, 0, expected);
    EXPECT_TRUE(buffer == expected);
}

TEST_F(RealVolume, SmallReadsKeepThePointerBlocksOfTheFile) {
    const Inode inode = FileInode();
    CountingDrive counting(*drive_);
    FilePosition position{268, 0};  // the first block of the double-indirect range
    std::vector<uint8_t> buffer(4096);
    // 4 KiB from block 268 covers blocks 268 to 271, inside the range of the first pointer block.
    ASSERT_EQ(volume_->fileRead(counting, inode, position, map_, buffer.data(), 4096), 4096);
    EXPECT_EQ(counting.reads, 3) << "the double-indirect block, its pointer block, the data run";
    // Six more 4 KiB reads move through blocks 272 to 295. Each costs one request, because the
    // kept pointer blocks already map them.
    for (int read = 0; read < 6; ++read)
        ASSERT_EQ(volume_->fileRead(counting, inode, position, map_, buffer.data(), 4096), 4096);
    EXPECT_EQ(counting.reads, 3 + 6) << "later reads cost their data run alone";
    std::vector<uint8_t> expected(4096);
    // After seven reads of 4 blocks from block 268, the last buffer holds blocks 292 to 295, that
    // is, from byte 292 * 1024.
    nvrtest::fillPattern(kSeed, uint64_t{292} * 1024, expected);
    EXPECT_TRUE(buffer == expected);
    // Clearing the volume's cache makes the next read through the same map_ cost all three
    // requests again.
    volume_->clearCache();
    ASSERT_EQ(volume_->fileRead(counting, inode, position, map_, buffer.data(), 4096), 4096);
    EXPECT_EQ(counting.reads, 3 + 6 + 3) << "a dropped cache drops the kept pointer blocks too";
}

TEST_F(RealVolume, ReadsBeyondTheEndDeliverNothing) {
    const Inode inode = FileInode();
    // 307200 / 1024 is block 300, offset 0: exactly the end of the file. A position five blocks
    // further also delivers 0 rather than failing.
    FilePosition position{static_cast<uint32_t>(kSize / 1024), static_cast<uint32_t>(kSize % 1024)};
    uint8_t buffer[16];
    EXPECT_EQ(volume_->fileRead(*drive_, inode, position, map_, buffer, 16), 0);
    FilePosition beyond{static_cast<uint32_t>(kSize / 1024) + 5, 0};
    EXPECT_EQ(volume_->fileRead(*drive_, inode, beyond, map_, buffer, 16), 0);
}

TEST_F(RealVolume, CorruptBlockPointersEndTheReadEarly) {
    Inode inode = FileInode();
    // A double-indirect pointer past the volume's last block. Reading from the start delivers the
    // 12 direct and 256 single-indirect blocks, then stops at block 268.
    inode.block[kDoubleIndirect] = volume_->superblock().blocksCount + 10;  // outside the volume
    FilePosition position;
    std::vector<uint8_t> buffer(kSize);
    EXPECT_EQ(volume_->fileRead(*drive_, inode, position, map_, buffer.data(), kSize), 268 * 1024)
        << "the blocks before the double-indirect range are still delivered";
    EXPECT_EQ(position.block, 268u);
    EXPECT_EQ(volume_->fileRead(*drive_, inode, position, map_, buffer.data(), kSize), -1)
        << "the next read starts at the bad place and fails instead of reading as the end";
    // A direct pointer past the volume stops a read at block 3. A read starting at block 3, even
    // at offset 100 inside it, fails with -1.
    inode.block[3] = 0xFFFFFFFF;
    FilePosition start;
    EXPECT_EQ(volume_->fileRead(*drive_, inode, start, map_, buffer.data(), kSize), 3 * 1024);
    EXPECT_EQ(volume_->fileRead(*drive_, inode, start, map_, buffer.data(), 1), -1);
    FilePosition inside{3, 100};
    EXPECT_EQ(volume_->fileRead(*drive_, inode, inside, map_, buffer.data(), 10), -1);
}

TEST_F(RealVolume, HolesReadAsZeros) {
    Inode inode = FileInode();
    // A zero block pointer is a hole, so bytes 1024 to 2047 read as zeros while the pattern data
    // around them is kept.
    inode.block[1] = 0;
    FilePosition position;
    std::vector<uint8_t> buffer(4096);
    ASSERT_EQ(volume_->fileRead(*drive_, inode, position, map_, buffer.data(), 4096), 4096);
    EXPECT_TRUE(std::all_of(buffer.begin() + 1024, buffer.begin() + 2048, [](uint8_t b) { return b == 0; }));
    EXPECT_NE(buffer[0] | buffer[2048] | buffer[2049], 0);
}

// ---- reads over sectors the drive cannot read ----

class FailingVolume : public RealVolume {
protected:
    // The volume's drive with the given sectors failing every read.
    std::unique_ptr<platform::Drive> FailingDrive(std::vector<nvrtest::SectorRange> sectors) {
        // Wraps a fresh read-only handle of the same image, whose given sector ranges ({first
        // sector, count}) fail every read.
        nvrtest::DriveFaults faults;
        faults.failingReads = std::move(sectors);
        return std::make_unique<nvrtest::FaultyDrive>(
            platform::openDrivePath(built_.path, platform::Access::Read, platform::kShareRead), faults);
    }
    // Group 0's descriptor, as stored.
    std::vector<uint8_t> ReadDescriptor() {
        std::vector<uint8_t> block(1024);
        // The descriptor table starts in the block after the first data block: (1 + 1) * 1024 =
        // 2048 on this 1 KiB-block volume. The whole block is read and only group 0's 32 bytes are
        // kept.
        const uint64_t table = (uint64_t{volume_->superblock().firstDataBlock} + 1) * 1024;
        EXPECT_EQ(volume_->readBytes(*drive_, table, block.data(), block.size()), 1024);
        block.resize(32);
        return block;
    }
    // The drive sector that holds byte `offset` of volume block `block`.
    uint64_t SectorOf(uint32_t block, uint32_t offset = 0) const {
        // For example, a partition starting at sector 2048 puts block 5, offset 512 at (2048 * 512
        // + 5120 + 512) / 512 = sector 2059.
        return (uint64_t{volume_->firstSector()} * 512 + uint64_t{block} * 1024 + offset) / 512;
    }
};

TEST_F(FailingVolume, AReadStopsBeforeTheBadBlockAndTheNextReadFailsThere) {
    const Inode inode = FileInode();
    // Only the second sector of block 5 fails, yet the whole block counts as unreadable.
    auto drive = FailingDrive({{SectorOf(inode.block[5], 512), 1}});
    std::vector<uint8_t> buffer(kSize);
    struct Case {
        const char* what;
        FilePosition start;
        uint32_t count;
        int32_t delivered;
    } cases[] = {
        {"a run from the start", {0, 0}, 12 * 1024, 5 * 1024},
        {"a read starting inside a block", {2, 100}, 12 * 1024, 3 * 1024 - 100},
        {"a read ending inside the bad block", {4, 0}, 1024 + 10, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilePosition position = c.start;
        // A fresh block map per case, so no kept pointer block crosses cases.
        BlockMap map;
        ASSERT_EQ(volume_->fileRead(*drive, inode, position, map, buffer.data(), c.count), c.delivered);
        EXPECT_EQ(position.block, 5u);
        EXPECT_EQ(position.offset, 0u);
        std::vector<uint8_t> expected(static_cast<size_t>(c.delivered));
        nvrtest::fillPattern(kSeed, uint64_t{c.start.block} * 1024 + c.start.offset, expected);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
        EXPECT_EQ(volume_->fileRead(*drive, inode, position, map, buffer.data(), c.count), -1)
            << "the bad block is a failure, not the end of the file";
        EXPECT_EQ(position.block, 5u);
    }
}

TEST_F(FailingVolume, AnUnreadablePointerBlockFailsTheReadsThatNeedIt) {
    const Inode inode = FileInode();
    // Two sectors are the whole 1 KiB single-indirect block. The direct blocks still come through,
    // and the read that needs this block fails.
    auto drive = FailingDrive({{SectorOf(inode.block[kSingleIndirect]), 2}});
    std::vector<uint8_t> buffer(kSize);
    FilePosition position;
    BlockMap map;
    EXPECT_EQ(volume_->fileRead(*drive, inode, position, map, buffer.data(), kSize), 12 * 1024);
    EXPECT_EQ(volume_->fileRead(*drive, inode, position, map, buffer.data(), kSize), -1);
    // Block 280 lies in the double-indirect range, which does not use the unreadable block.
    FilePosition inDoubleRange{280, 0};
    EXPECT_EQ(volume_->fileRead(*drive, inode, inDoubleRange, map, buffer.data(), 1024), 1024)
        << "other pointer blocks still serve their blocks";
}

TEST_F(FailingVolume, ADirectoryWithAnUnreadableBlockIsNotListedAsEmpty) {
    auto healthy = volume_->lookup(*drive_, kRootInode);
    ASSERT_TRUE(healthy);
    const Inode root = decodeInode(healthy->bytes);
    // The first sector of the root's first directory block fails, so lookup must report
    // TQHD_E_READ rather than return an empty listing.
    auto drive = FailingDrive({{SectorOf(root.block[0]), 1}});
    auto volume = Volume::setUp(*drive, 0, Entry());
    ASSERT_TRUE(volume);
    EXPECT_EQ((*volume)->lookup(*drive, kRootInode).code(), TQHD_E_READ);
}

TEST_F(FailingVolume, ABadSectorInAnInodeTableLosesOnlyTheInodesInIt) {
    // The root (inode 2) lies in the first block of group 0's inode table; a bad sector in a later
    // block must not take it, nor the inodes of the other blocks, with it.
    const uint32_t table = decodeGroupDescriptor(ReadDescriptor()).inodeTable;
    const uint32_t inodeSize = volume_->superblock().inodeSize;
    // Inodes per table block; for example, 256-byte inodes give 4, so table block 3 holds inodes
    // 13 to 16 and inode 17 starts block 4.
    const uint32_t perBlock = 1024 / inodeSize;
    // Only the first sector of table block 3 fails, the sector that holds inode 3 * perBlock + 1.
    auto drive = FailingDrive({{SectorOf(table + 3), 1}});
    auto volume = Volume::setUp(*drive, 0, Entry());
    ASSERT_TRUE(volume);
    EXPECT_TRUE((*volume)->lookup(*drive, kRootInode)) << "the root lies in the table's first block";
    EXPECT_TRUE((*volume)->lookup(*drive, 11));
    EXPECT_EQ((*volume)->lookup(*drive, 3 * perBlock + 1).code(), TQHD_E_READ) << "an inode in the bad block";
    EXPECT_TRUE((*volume)->lookup(*drive, 4 * perBlock + 1)) << "an inode after it";
}

TEST_F(RealVolume, InodesOutsideTheVolumeAreNotFound) {
    // Inode numbers start at 1, so 0 and the largest 32-bit number both lie outside the volume.
    EXPECT_EQ(volume_->lookup(*drive_, 0).code(), TQHD_E_NOTFOUND);
    EXPECT_EQ(volume_->lookup(*drive_, 0xFFFFFFFF).code(), TQHD_E_NOTFOUND);
    EXPECT_TRUE(volume_->lookup(*drive_, kRootInode));
}

// A real volume with eight small directories d0..d7 (one block of content each) under the root.
class CachedVolume : public ::testing::Test {
protected:
    static constexpr int kDirectories = 8;

    void SetUp() override {
        std::vector<nvrtest::TreeEntry> tree;
        for (int index = 0; index < kDirectories; ++index)
            tree.push_back(nvrtest::TreeEntry::text("d" + std::to_string(index) + "/f", "x"));
        built_ = nvrtest::buildDiskImage(nvrtest::standardNvrDisk(tree, "C"), dir_.file("disk.img"));
        drive_ = platform::openDrivePath(built_.path, platform::Access::Read, platform::kShareRead);
        ASSERT_NE(drive_, nullptr);
        const PartitionEntry entry{0x83, static_cast<uint32_t>(built_.partitions[0].firstSector),
                                   static_cast<uint32_t>(built_.partitions[0].sectorCount)};
        auto volume = Volume::setUp(*drive_, 0, entry);
        ASSERT_TRUE(volume);
        volume_ = std::move(*volume);
        auto root = volume_->lookup(*drive_, kRootInode);
        ASSERT_TRUE(root);
        const auto& content = *root->content;
        for (size_t offset = 0; offset + 8 <= content.size();) {
            DirectoryEntry entry;
            if (!decodeDirectoryEntry(content, offset, entry) || entry.recordLength == 0) break;
            // Maps a name such as "d3" to index 3 by its digit.
            if (entry.name.size() == 2 && entry.name[0] == 'd') directories_[entry.name[1] - '0'] = entry.inode;
            offset += entry.recordLength;
        }
        for (uint32_t inode : directories_) ASSERT_NE(inode, 0u);
        // Looking up the root filled the cache, so each test starts with an empty one.
        volume_->clearCache();
    }

    // Drive requests made by a lookup of directory `index`.
    int ReadsToLookUp(int index) {
        // A result of zero means the lookup was served entirely from the cache.
        CountingDrive counting(*drive_);
        EXPECT_TRUE(volume_->lookup(counting, directories_[static_cast<size_t>(index)]));
        return counting.reads;
    }

    // The cache cost of one of the directories: its inode and one 1 KiB block of content.
    static uint64_t DirectoryCost() { return InodeCache::kEntryOverhead + 1024; }

    nvrtest::TempDir dir_;
    nvrtest::BuiltDisk built_;
    std::unique_ptr<platform::Drive> drive_;
    std::unique_ptr<Volume> volume_;
    std::array<uint32_t, kDirectories> directories_{};
};

TEST_F(CachedVolume, ARepeatedLookupOfADirectoryReadsNothing) {
    EXPECT_GT(ReadsToLookUp(0), 0);
    EXPECT_EQ(ReadsToLookUp(0), 0);
    EXPECT_EQ(ReadsToLookUp(0), 0);
}

TEST_F(CachedVolume, TheBudgetHoldsAndTheLeastRecentlyUsedDirectoryIsReadAgain) {
    // Room for exactly three directories; the fourth lookup must evict one.
    volume_->setCacheBudget(3 * DirectoryCost());
    for (int index = 0; index < 3; ++index) ASSERT_GT(ReadsToLookUp(index), 0);
    EXPECT_EQ(ReadsToLookUp(0), 0);  // d1 is now the least recently used
    // Looking up d3 evicts d1, which the final lookup has to read again.
    ASSERT_GT(ReadsToLookUp(3), 0);
    EXPECT_LE(volume_->cache().bytes(), 3 * DirectoryCost());
    EXPECT_EQ(volume_->cache().size(), 3u);
    EXPECT_EQ(ReadsToLookUp(0), 0);
    EXPECT_EQ(ReadsToLookUp(2), 0);
    EXPECT_EQ(ReadsToLookUp(3), 0);
    EXPECT_GT(ReadsToLookUp(1), 0) << "d1 left the cache";
}

TEST_F(CachedVolume, AnEvictedDirectoryStaysValidForTheObjectThatHoldsIt) {
    // With room for two, the lookups of d1 to d7 evict d0 long before they end.
    volume_->setCacheBudget(2 * DirectoryCost());
    auto first = volume_->lookup(*drive_, directories_[0]);
    ASSERT_TRUE(first);
    const DirectoryContent held = first->content;
    const std::vector<uint8_t> copy = *held;
    for (int index = 1; index < kDirectories; ++index) ASSERT_GT(ReadsToLookUp(index), 0);
    // A use count of 2 is `held` plus first->content; the cache no longer owns a reference.
    EXPECT_EQ(held.use_count(), 2) << "only the holder and its lookup result keep it";
    EXPECT_EQ(*held, copy);
    // d0 is read from the drive again into new content, equal in bytes but a different pointer.
    auto again = volume_->lookup(*drive_, directories_[0]);
    ASSERT_TRUE(again);
    EXPECT_NE(again->content, held) << "read again into a new content";
    EXPECT_EQ(*again->content, copy);
}

TEST_F(CachedVolume, ADirectoryLargerThanTheBudgetIsReadOnEveryLookup) {
    // One byte below a single directory's cost: no lookup is ever kept, so the cache stays at 0
    // bytes.
    volume_->setCacheBudget(DirectoryCost() - 1);
    EXPECT_GT(ReadsToLookUp(0), 0);
    EXPECT_GT(ReadsToLookUp(0), 0);
    EXPECT_EQ(volume_->cache().bytes(), 0u);
}

}  // namespace
}  // namespace drelmo
