// The ext2 superblock: the 1024 bytes at byte 1024 of a volume, decoded field by field.
#pragma once

#include <cstdint>
#include <span>

namespace drelmo {

constexpr size_t kSuperblockSize = 1024;
constexpr uint64_t kSuperblockOffset = 1024;  // from the start of the partition
constexpr uint16_t kExt2Magic = 0xEF53;
constexpr uint32_t kGoodOldRevision = 0;  // fixed 128-byte inodes, first free inode 11
constexpr uint32_t kDynamicRevision = 1;  // inode size and first inode stored in the superblock
constexpr uint16_t kGoodOldInodeSize = 128;

constexpr uint32_t kCompatResizeInode = 0x10;
constexpr uint32_t kCompatHasJournal = 0x4;
constexpr uint32_t kIncompatFileType = 0x2;
constexpr uint32_t kReadOnlyCompatSparseSuper = 0x1;
constexpr uint32_t kReadOnlyCompatLargeFile = 0x2;

struct Superblock {
    uint32_t inodesCount = 0;           // offset 0
    uint32_t blocksCount = 0;           // offset 4
    uint32_t reservedBlocksCount = 0;   // offset 8
    uint32_t freeBlocksCount = 0;       // offset 12
    uint32_t freeInodesCount = 0;       // offset 16
    uint32_t firstDataBlock = 0;        // offset 20
    uint32_t logBlockSize = 0;          // offset 24
    uint32_t blocksPerGroup = 0;        // offset 32
    uint32_t inodesPerGroup = 0;        // offset 40
    uint32_t mountTime = 0;             // offset 44
    uint32_t writeTime = 0;             // offset 48
    uint16_t mountCount = 0;            // offset 52
    uint16_t magic = 0;                 // offset 56
    uint16_t state = 0;                 // offset 58
    uint32_t lastCheck = 0;             // offset 64
    uint32_t revision = 0;              // offset 76
    uint32_t firstInode = 0;            // offset 84 (dynamic revision only)
    uint16_t inodeSize = 0;             // offset 88 (dynamic revision only)
    uint16_t blockGroupNumber = 0;      // offset 90
    uint32_t featureCompat = 0;         // offset 92
    uint32_t featureIncompat = 0;       // offset 96
    uint32_t featureReadOnlyCompat = 0; // offset 100
    uint16_t reservedGdtBlocks = 0;     // offset 206
    uint32_t lastOrphan = 0;            // offset 232

    // 1024 shifted by s_log_block_size (the shift taken modulo 32, so a wild value cannot overflow).
    uint64_t blockSize() const { return uint64_t{1024} << (logBlockSize % 32); }
    // The size of one inode in the inode table: fixed in revision 0, stored from revision 1 on.
    uint32_t inodeBytes() const { return revision == kGoodOldRevision ? kGoodOldInodeSize : inodeSize; }
    // The first inode that is not reserved: fixed in revision 0.
    uint32_t firstUsableInode() const { return revision == kGoodOldRevision ? 11 : firstInode; }
    bool sparseSuper() const { return (featureReadOnlyCompat & kReadOnlyCompatSparseSuper) != 0; }

    bool operator==(const Superblock&) const = default;
};

constexpr size_t kSuperblockLastFieldEnd = 232 + 4;  // s_last_orphan
static_assert(kSuperblockLastFieldEnd <= kSuperblockSize, "every decoded field lies inside the superblock");

// Decodes the fields above; bytes shorter than a field read it as 0.
Superblock decodeSuperblock(std::span<const uint8_t> bytes);
// Writes the fields above into `bytes` (at least kSuperblockSize); every other byte is kept.
void encodeSuperblock(const Superblock& superblock, std::span<uint8_t> bytes);

}  // namespace drelmo
