// The ext2 structures of disklib/ext2: every field encoded and decoded at its offset, decoding
// checked against e2fsprogs' own view of a real mke2fs volume, and the validation tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "disk_image_builder.h"
#include "ext2/directory_entry.h"
#include "ext2/geometry.h"
#include "ext2/group_descriptor.h"
#include "ext2/inode.h"
#include "ext2/superblock.h"
#include "ext2_volume_maker.h"
#include "tests/image_reading.h"

namespace drelmo {
namespace {

// Fill byte put in buffers before encoding, so any byte an encoder writes outside its fields
// stands out.
constexpr uint8_t kUntouched = 0xA5;

uint32_t LittleEndianAt(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
    uint32_t value = 0;
    // Bytes in little-endian order: bytes 04 03 02 01 at the offset give 0x01020304.
    for (size_t index = 0; index < width; ++index) value |= uint32_t{bytes[offset + index]} << (8 * index);
    return value;
}

// Distinct values, so a field written at another's offset shows.
Superblock EveryFieldSet() {
    Superblock s;
    s.inodesCount = 0x01020304;
    s.blocksCount = 0x05060708;
    s.reservedBlocksCount = 0x090A0B0C;
    s.freeBlocksCount = 0x0D0E0F10;
    s.freeInodesCount = 0x11121314;
    s.firstDataBlock = 0x15161718;
    s.logBlockSize = 0x191A1B1C;
    s.blocksPerGroup = 0x1D1E1F20;
    s.inodesPerGroup = 0x21222324;
    s.mountTime = 0x25262728;
    s.writeTime = 0x292A2B2C;
    s.mountCount = 0x2D2E;
    s.magic = 0x2F30;
    s.state = 0x3132;
    s.lastCheck = 0x33343536;
    s.revision = 0x3738393A;
    s.firstInode = 0x3B3C3D3E;
    s.inodeSize = 0x3F40;
    s.blockGroupNumber = 0x4142;
    s.featureCompat = 0x43444546;
    s.featureIncompat = 0x4748494A;
    s.featureReadOnlyCompat = 0x4B4C4D4E;
    s.reservedGdtBlocks = 0x4F50;
    s.lastOrphan = 0x51525354;
    return s;
}

TEST(Ext2Superblock, EveryFieldRoundTripsAtItsOffsetAndOtherBytesStay) {
    const Superblock fields = EveryFieldSet();
    std::vector<uint8_t> bytes(kSuperblockSize, kUntouched);
    // Encoding into a buffer full of kUntouched lets the checks below tell written bytes from
    // bytes left alone.
    encodeSuperblock(fields, bytes);
    EXPECT_EQ(decodeSuperblock(bytes), fields);
    struct Field {
        size_t offset;
        size_t width;
        uint32_t value;
    };
    // Offsets follow the on-disk ext2 superblock: the inode count at 0, the 2-byte magic at 56,
    // the reserved descriptor blocks at 206, and so on.
    for (const Field& field : {Field{0, 4, fields.inodesCount}, Field{4, 4, fields.blocksCount},
                               Field{20, 4, fields.firstDataBlock}, Field{32, 4, fields.blocksPerGroup},
                               Field{40, 4, fields.inodesPerGroup}, Field{56, 2, fields.magic},
                               Field{76, 4, fields.revision}, Field{88, 2, fields.inodeSize},
                               Field{90, 2, fields.blockGroupNumber}, Field{206, 2, fields.reservedGdtBlocks},
                               Field{232, 4, fields.lastOrphan}})
        EXPECT_EQ(LittleEndianAt(bytes, field.offset, field.width), field.value) << "offset " << field.offset;
    // These offsets, up to the superblock's last byte 1023, hold fields the Superblock struct does
    // not carry, so the encoder must leave them alone.
    for (size_t offset : {28u, 36u, 60u, 72u, 104u, 204u, 208u, 236u, 1023u})
        EXPECT_EQ(bytes[offset], kUntouched) << "offset " << offset << " belongs to no encoded field";
}

TEST(Ext2Superblock, ShortBytesDecodeMissingFieldsAsZero) {
    std::vector<uint8_t> bytes(kSuperblockSize, 0);
    encodeSuperblock(EveryFieldSet(), bytes);
    // Only the first 90 bytes: inodeSize at offsets 88 and 89 still fits, while blockGroupNumber
    // at 90 and lastOrphan at 232 do not, so they decode as zero.
    const Superblock decoded = decodeSuperblock(std::span<const uint8_t>(bytes).first(90));
    EXPECT_EQ(decoded.inodeSize, EveryFieldSet().inodeSize);
    EXPECT_EQ(decoded.blockGroupNumber, 0);
    EXPECT_EQ(decoded.lastOrphan, 0u);
}

TEST(Ext2Inode, EveryFieldRoundTripsAtItsOffset) {
    Inode inode;
    // 0x41ED is the directory type bit with permissions 0755, which isDirectory below checks.
    inode.mode = 0x41ED;
    inode.userId = 0x0102;
    inode.size = 0x03040506;
    inode.accessTime = 0x0708090A;
    inode.changeTime = 0x0B0C0D0E;
    inode.modifyTime = 0x0F101112;
    inode.deleteTime = 0x13141516;
    inode.groupId = 0x1718;
    inode.linksCount = 0x191A;
    inode.sectors = 0x1B1C1D1E;
    inode.flags = 0x1F202122;
    for (uint32_t index = 0; index < kBlockPointers; ++index) inode.block[index] = 0x30000000 + index;
    inode.fileAcl = 0x23242526;
    inode.sizeHigh = 0x27282930;
    // A 256-byte buffer, larger than the bytes the fields reach, shows the encoder writes nothing
    // past its own fields.
    std::vector<uint8_t> bytes(256, kUntouched);
    encodeInode(inode, bytes);
    EXPECT_EQ(decodeInode(bytes), inode);
    EXPECT_EQ(LittleEndianAt(bytes, 26, 2), 0x191Au) << "i_links_count";
    EXPECT_EQ(LittleEndianAt(bytes, 40, 4), 0x30000000u) << "i_block[0]";
    // Each block pointer sits 4 bytes further on from offset 40, up to the triple-indirect one.
    EXPECT_EQ(LittleEndianAt(bytes, 40 + 4 * kTripleIndirect, 4), 0x30000000u + kTripleIndirect);
    EXPECT_EQ(LittleEndianAt(bytes, 108, 4), 0x27282930u) << "i_size_high";
    // Offsets 36, 100 and 112 to 127 lie between encoded fields; 128 and beyond lie past the
    // 128-byte base inode.
    for (size_t offset : {36u, 100u, 112u, 127u, 128u, 255u}) EXPECT_EQ(bytes[offset], kUntouched) << offset;
    EXPECT_TRUE(inode.isDirectory());
}

TEST(Ext2GroupDescriptor, EveryFieldRoundTripsAndTheReservedBytesStay) {
    // The first six values are, in order, the block bitmap, inode bitmap and inode table blocks
    // and the free-block, free-inode and directory counts, as the real-volume test reads them.
    const GroupDescriptor descriptor{0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E, 0x0F10, 0x1112, 0x1314};
    std::vector<uint8_t> bytes(kGroupDescriptorSize, kUntouched);
    encodeGroupDescriptor(descriptor, bytes);
    EXPECT_EQ(decodeGroupDescriptor(bytes), descriptor);
    EXPECT_EQ(LittleEndianAt(bytes, 8, 4), descriptor.inodeTable);
    EXPECT_EQ(LittleEndianAt(bytes, 14, 2), descriptor.freeInodesCount);
    // From offset 20 to the descriptor's end, ext2's reserved bytes, nothing is written.
    for (size_t offset = 20; offset < kGroupDescriptorSize; ++offset) EXPECT_EQ(bytes[offset], kUntouched) << offset;
}

TEST(Ext2DirectoryEntry, RoundTripsAndRefusesEntriesReachingBeyondTheContent) {
    // At offset 4 the entry spans an 8-byte header and a 5-byte name, bytes 4 to 16; rec_len 20
    // ends it at 24, inside the 32-byte buffer.
    const DirectoryEntry entry{0x01020304, 20, 5, kDirectoryFileType, "a.nvr"};
    std::vector<uint8_t> bytes(32, 0);
    ASSERT_TRUE(encodeDirectoryEntry(entry, bytes, 4));
    DirectoryEntry decoded;
    ASSERT_TRUE(decodeDirectoryEntry(bytes, 4, decoded));
    EXPECT_EQ(decoded, entry);
    EXPECT_EQ(LittleEndianAt(bytes, 8, 2), 20u) << "rec_len at offset 4 of the entry";
    EXPECT_EQ(bytes[10], 5) << "name_len";
    EXPECT_EQ(bytes[11], kDirectoryFileType);
    // Cut to 16 bytes, the name's last byte, at 16, is missing; at offset 25 the header would end
    // at 33, past 32; encoding at 20 needs 20 + 8 + 5 = 33 bytes.
    EXPECT_FALSE(decodeDirectoryEntry(std::span<const uint8_t>(bytes).first(16), 4, decoded)) << "name cut off";
    EXPECT_FALSE(decodeDirectoryEntry(bytes, 25, decoded)) << "header cut off";
    EXPECT_FALSE(decodeDirectoryEntry(bytes, 40, decoded)) << "offset beyond the content";
    EXPECT_FALSE(encodeDirectoryEntry(entry, bytes, 20)) << "no room for the name";
}

TEST(Ext2DirectoryEntry, ValidationKeepsWhatExt2Writes) {
    struct Case {
        const char* name;
        DirectoryEntry entry;
        uint64_t offset;
        EntryFault fault;
    };
    // Every case uses 1024-byte blocks: 1016 + 16 = 1032 crosses into the next block, 24 + 1000 =
    // 1024 ends exactly at it, and a 255-byte name needs 8 + 255 = 263, rounded up to 264. Inode 0
    // with no name is an unused entry and passes; rec_len 0 and 8 are too short, 14 is not a
    // multiple of 4.
    const Case cases[] = {
        {"a file", {12, 16, 5, 1, "f.nvr"}, 24, EntryFault::None},
        {"the last entry fills its block", {12, 1000, 5, 1, "f.nvr"}, 24, EntryFault::None},
        {"an empty block", {0, 1024, 0, 0, ""}, 1024, EntryFault::None},
        {"a name of 255", {12, 264, 255, 1, std::string(255, 'n')}, 0, EntryFault::None},
        {"rec_len 0", {12, 0, 1, 1, "f"}, 0, EntryFault::RecordTooShort},
        {"rec_len 8", {12, 8, 0, 1, ""}, 0, EntryFault::RecordTooShort},
        {"rec_len 14", {12, 14, 1, 1, "f"}, 0, EntryFault::RecordNotAligned},
        {"crosses into the next block", {12, 16, 5, 1, "f.nvr"}, 1016, EntryFault::CrossesBlock},
        {"in use without a name", {12, 12, 0, 1, ""}, 0, EntryFault::EmptyName},
        {"name beyond rec_len", {12, 12, 5, 1, "f.nvr"}, 0, EntryFault::NameBeyondRecord},
    };
    for (const Case& c : cases) EXPECT_EQ(validateDirectoryEntry(c.entry, c.offset, 1024), c.fault) << c.name;
}

// A 1 KiB-block geometry as mke2fs lays it out: 4 groups of 8192 blocks, 2048 inodes of 256
// bytes (512 inode-table blocks), one descriptor block and 31 reserved ones on resize_inode.
Geometry MakeGeometry() {
    Superblock superblock;
    // One first data block plus 4 groups of 8192 gives 32769 blocks, group g starting at block 1 +
    // 8192 * g.
    superblock.blocksCount = 1 + 4 * 8192;
    superblock.firstDataBlock = 1;
    superblock.blocksPerGroup = 8192;
    superblock.inodesPerGroup = 2048;
    superblock.inodesCount = 4 * 2048;
    // 2048 inodes of 256 bytes per group fill 2048 * 256 / 1024 = 512 inode-table blocks.
    superblock.inodeSize = 256;
    superblock.revision = kDynamicRevision;
    superblock.magic = kExt2Magic;
    superblock.featureCompat = kCompatResizeInode;
    superblock.featureReadOnlyCompat = kReadOnlyCompatSparseSuper;
    superblock.reservedGdtBlocks = 31;
    // The partition here is exactly the volume's size, which validateGeometry accepts.
    EXPECT_EQ(validateGeometry(superblock, uint64_t{superblock.blocksCount} * 1024), GeometryFault::None);
    return geometryOf(superblock);
}

TEST(Ext2GroupDescriptor, ValidationPlacesBitmapsAndTableInsideTheirGroup) {
    const Geometry geometry = MakeGeometry();
    ASSERT_EQ(geometry.groups, 4u);
    ASSERT_EQ(geometry.inodeTableBlocks, 512u);
    // Group 1 starts at 8193; its superblock backup, one descriptor block and 31 reserved blocks
    // put its first free metadata block at 8226.
    ASSERT_EQ(geometry.firstMetadataBlock(1), 8193u + 1 + 1 + 31);
    ASSERT_EQ(geometry.firstMetadataBlock(2), 16385u) << "group 2 holds no backup";
    struct Case {
        const char* name;
        uint32_t group;
        GroupDescriptor descriptor;
        DescriptorFault fault;
    };
    // Group 0 starts at block 1: superblock, descriptor block 2 and reserved blocks 3 to 33 leave
    // 34 as the first free one. A table spans 512 blocks, so one at 8000 ends at 8511, past group
    // 0's last block 8193; block 100 lies inside the table 36 to 547; one at 32700 runs past the
    // last block 32768.
    const Case cases[] = {
        {"group 0 as mke2fs makes it", 0, {34, 35, 36}, DescriptorFault::None},
        {"group 1 behind its backup", 1, {8226, 8227, 8228}, DescriptorFault::None},
        {"group 2 from its first block", 2, {16385, 16386, 16387}, DescriptorFault::None},
        {"bitmaps behind the table", 2, {16900, 16901, 16385}, DescriptorFault::None},
        {"table in the next group", 0, {34, 35, 8000}, DescriptorFault::OutsideGroup},
        {"table in the previous group", 2, {16385, 16386, 16000}, DescriptorFault::OutsideGroup},
        {"table past the volume's end", 3, {24610, 24611, 32700}, DescriptorFault::OutsideGroup},
        {"bitmap in the descriptor table", 0, {2, 35, 36}, DescriptorFault::OverBackup},
        {"table over the reserved descriptor blocks", 1, {8226, 8227, 8200}, DescriptorFault::OverBackup},
        {"bitmap inside the table", 0, {100, 35, 36}, DescriptorFault::Overlap},
        {"both bitmaps in one block", 0, {34, 34, 36}, DescriptorFault::Overlap},
    };
    for (const Case& c : cases) EXPECT_EQ(validateGroupDescriptor(c.descriptor, geometry, c.group), c.fault) << c.name;
}

// What e2fsprogs itself reports about a volume, by field name.
uint32_t Reported(const std::string& output, const std::string& field) {
    std::smatch match;
    // The field name is used as the pattern and must be followed by a colon and a number; the
    // first match wins, and a missing field fails the test but returns 0 so the other checks still
    // run.
    if (!std::regex_search(output, match, std::regex(field + ":\\s+(\\d+)"))) {
        ADD_FAILURE() << field << " not in " << output;
        return 0;
    }
    return static_cast<uint32_t>(std::stoul(match[1]));
}

// The decoders read a real mke2fs volume as e2fsprogs does.
TEST(Ext2RealVolume, DecodesWhatE2fsprogsReports) {
    nvrtest::TempDir dir;
    const std::string image = dir.file("volume.img");
    nvrtest::Ext2Options options;
    options.blockSize = 1024;
    options.inodeSize = 256;
    // -g sets 2048 blocks per group and -N asks for 1024 inodes, so the 8 MiB image spans several
    // groups.
    options.extraOptions = {"-g", "2048", "-N", "1024"};
    { std::ofstream create(image, std::ios::binary); }
    std::filesystem::resize_file(image, 8 << 20);
    nvrtest::makeExt2Volume(image, 0, 8 << 20, options);
    const auto header = nvrtest::runProcess({"dumpe2fs", image}).output;
    const Superblock superblock = decodeSuperblock(nvrtest::readBytes(image, kSuperblockOffset, kSuperblockSize));
    EXPECT_EQ(superblock.inodesCount, Reported(header, "Inode count"));
    EXPECT_EQ(superblock.blocksCount, Reported(header, "Block count"));
    EXPECT_EQ(superblock.freeBlocksCount, Reported(header, "Free blocks"));
    EXPECT_EQ(superblock.firstDataBlock, Reported(header, "First block"));
    EXPECT_EQ(superblock.blocksPerGroup, Reported(header, "Blocks per group"));
    EXPECT_EQ(superblock.inodesPerGroup, Reported(header, "Inodes per group"));
    EXPECT_EQ(superblock.inodeSize, Reported(header, "Inode size"));
    EXPECT_EQ(superblock.firstInode, Reported(header, "First inode"));
    EXPECT_EQ(superblock.reservedGdtBlocks, Reported(header, "Reserved GDT blocks"));
    EXPECT_EQ(superblock.revision, Reported(header, "Filesystem revision #"));
    EXPECT_EQ(validateGeometry(superblock, 8 << 20), GeometryFault::None);
    // A partition one sector short of the 8 MiB the volume's blocks occupy is reported as too
    // small.
    EXPECT_EQ(validateGeometry(superblock, (8 << 20) - 512), GeometryFault::BeyondPartition);

    const Geometry geometry = geometryOf(superblock);
    // With 1 KiB blocks the superblock fills block 1, so the descriptor table begins at block 2,
    // byte 2048.
    const auto table = nvrtest::readBytes(image, 2 * 1024, uint64_t{geometry.groups} * kGroupDescriptorSize);
    std::smatch match;
    // For each group of the dumpe2fs listing this captures the number, both bitmaps, the first
    // inode-table block, the free blocks, the free inodes and the directories; the lazy line skip
    // passes over the lines in between.
    const std::regex group(
        "Group (\\d+):[^\\n]*\\n(?:[^\\n]*\\n)*?\\s+Block bitmap at (\\d+)[^\\n]*\\n\\s+Inode bitmap at (\\d+)[^\\n]*\\n\\s+Inode "
        "table at (\\d+)-[^\\n]*\\n\\s+(\\d+) free blocks, (\\d+) free inodes, (\\d+) directories");
    uint32_t seen = 0;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), group); it != std::sregex_iterator(); ++it, ++seen) {
        const uint32_t number = static_cast<uint32_t>(std::stoul((*it)[1]));
        ASSERT_LT(number, geometry.groups);
        const GroupDescriptor descriptor =
            decodeGroupDescriptor(std::span<const uint8_t>(table).subspan(number * kGroupDescriptorSize, kGroupDescriptorSize));
        EXPECT_EQ(descriptor.blockBitmap, std::stoul((*it)[2])) << "group " << number;
        EXPECT_EQ(descriptor.inodeBitmap, std::stoul((*it)[3])) << "group " << number;
        EXPECT_EQ(descriptor.inodeTable, std::stoul((*it)[4])) << "group " << number;
        EXPECT_EQ(descriptor.freeBlocksCount, std::stoul((*it)[5])) << "group " << number;
        EXPECT_EQ(descriptor.freeInodesCount, std::stoul((*it)[6])) << "group " << number;
        EXPECT_EQ(descriptor.usedDirsCount, std::stoul((*it)[7])) << "group " << number;
        EXPECT_EQ(validateGroupDescriptor(descriptor, geometry, number), DescriptorFault::None) << "group " << number;
    }
    // Counting matches against the group count shows that the pattern skipped no group.
    EXPECT_EQ(seen, geometry.groups);

    const GroupDescriptor first = decodeGroupDescriptor(std::span<const uint8_t>(table).first(kGroupDescriptorSize));
    // The root directory is inode 2, the second slot of group 0's table, so it starts one inode
    // size, 256 bytes, into the table; debugfs names the same inode <2>.
    const Inode root = decodeInode(nvrtest::readBytes(image, uint64_t{first.inodeTable} * 1024 + 256, kInodeSize));
    const auto stat = nvrtest::debugfs(image, 0, "stat <2>").output;
    EXPECT_TRUE(root.isDirectory());
    EXPECT_EQ(root.linksCount, Reported(stat, "Links"));
    EXPECT_EQ(root.size, Reported(stat, "Size"));
    // i_blocks counts 512-byte sectors, as debugfs's Blockcount does.
    EXPECT_EQ(root.sectors, Reported(stat, "Blockcount"));
}

}  // namespace
}  // namespace drelmo
