/*
 * Validates an ext2 superblock in two stages and derives the volume's group layout from it.
 * validateFields checks the superblock's own numbers, so that later divisions are by nonzero
 * values. validateGeometry then adds the checks that need the partition size and the group count.
 * geometryOf expects a superblock that passed both stages, and its Geometry answers per-group
 * questions: where a group starts, its size, whether it is a backup group and where its metadata
 * may begin.
 */
#include "ext2/geometry.h"

namespace drelmo {

namespace {

uint64_t ceilDiv(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

bool isPowerOf(uint32_t value, uint32_t base) {
    while (value > 1 && value % base == 0) value /= base;
    return value == 1;
}

bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Checks that need only the superblock's own numbers, before any division by them.
GeometryFault validateFields(const Superblock& superblock) {
    if (superblock.magic != kExt2Magic) return GeometryFault::Magic;
    const uint64_t blockSize = superblock.blockSize();
    if (blockSize != 1024 && blockSize != 4096) return GeometryFault::BlockSize;
    if (superblock.revision > kDynamicRevision) return GeometryFault::Revision;
    const uint64_t bitsPerBlock = blockSize * 8;
    // With 1024-byte blocks one bitmap block holds 8192 bits, so at most 8192 per group. Zero is
    // refused because the group count divides by it.
    if (superblock.blocksPerGroup == 0 || superblock.blocksPerGroup > bitsPerBlock) return GeometryFault::BlocksPerGroup;
    if (superblock.inodesPerGroup == 0 || superblock.inodesPerGroup > bitsPerBlock) return GeometryFault::InodesPerGroup;
    const uint32_t inodeSize = superblock.inodeBytes();
    if (inodeSize < kGoodOldInodeSize || inodeSize > blockSize || !isPowerOfTwo(inodeSize)) return GeometryFault::InodeSize;
    if (superblock.firstDataBlock != (blockSize == 1024 ? 1u : 0u)) return GeometryFault::FirstDataBlock;
    if (superblock.blocksCount <= superblock.firstDataBlock) return GeometryFault::BlocksCount;
    return GeometryFault::None;
}

}  // namespace

GeometryFault validateGeometry(const Superblock& superblock, uint64_t partitionBytes) {
    if (const GeometryFault fault = validateFields(superblock); fault != GeometryFault::None) return fault;
    // Multiplied in 64 bits, since the block count times 4096 can exceed 32 bits.
    if (uint64_t{superblock.blocksCount} * superblock.blockSize() > partitionBytes) return GeometryFault::BeyondPartition;
    // For example, 100000 blocks, first data block 1 and 8192 blocks per group give ceil(99999 /
    // 8192) = 13 groups, so with 2048 inodes per group the count must be 26624.
    const uint64_t groups = ceilDiv(uint64_t{superblock.blocksCount} - superblock.firstDataBlock, superblock.blocksPerGroup);
    if (groups * superblock.inodesPerGroup != superblock.inodesCount) return GeometryFault::InodesCount;
    return GeometryFault::None;
}

const char* describeGeometryFault(GeometryFault fault) {
    switch (fault) {
        case GeometryFault::None: return "valid";
        case GeometryFault::Magic: return "no ext2 magic";
        case GeometryFault::BlockSize: return "block size neither 1024 nor 4096";
        case GeometryFault::Revision: return "revision beyond 1";
        case GeometryFault::BlocksPerGroup: return "blocks per group 0 or beyond one bitmap block";
        case GeometryFault::InodesPerGroup: return "inodes per group 0 or beyond one bitmap block";
        case GeometryFault::InodeSize: return "inode size below 128, not a power of two or beyond a block";
        case GeometryFault::FirstDataBlock: return "first data block does not go with the block size";
        case GeometryFault::BlocksCount: return "no block after the first data block";
        case GeometryFault::BeyondPartition: return "volume larger than its partition";
        case GeometryFault::InodesCount: return "inode count differs from the inodes of all groups";
    }
    return "unknown";
}

bool isSparseBackupGroup(uint32_t group) {
    return group <= 1 || isPowerOf(group, 3) || isPowerOf(group, 5) || isPowerOf(group, 7);
}

uint32_t Geometry::groupBlocks(uint32_t group) const {
    // Every group but the last is full and the last gets the rest: with the numbers above, group
    // 12 starts at 98305 and holds 1695 blocks.
    if (group + 1 < groups) return blocksPerGroup;
    return static_cast<uint32_t>(blocksCount - groupStart(group));
}

uint64_t Geometry::firstMetadataBlock(uint32_t group) const {
    const uint64_t start = groupStart(group);
    if (!backupGroup(group)) return start;
    // A backup group begins with one superblock-copy block, then the descriptor table and the
    // reserved blocks; group 0 starting at block 1 with one descriptor block and none reserved
    // gives 3.
    return start + 1 + descriptorBlocks + reservedDescriptorBlocks;
}

Geometry geometryOf(const Superblock& superblock) {
    Geometry geometry;
    geometry.blockSize = static_cast<uint32_t>(superblock.blockSize());
    geometry.blocksCount = superblock.blocksCount;
    geometry.firstDataBlock = superblock.firstDataBlock;
    geometry.blocksPerGroup = superblock.blocksPerGroup;
    geometry.inodesPerGroup = superblock.inodesPerGroup;
    geometry.inodeSize = superblock.inodeBytes();
    geometry.groups = static_cast<uint32_t>(
        ceilDiv(uint64_t{superblock.blocksCount} - superblock.firstDataBlock, superblock.blocksPerGroup));
    // For example, 13 groups of 32 bytes is 416 bytes, which fits one 1024-byte block.
    geometry.descriptorBlocks =
        static_cast<uint32_t>(ceilDiv(uint64_t{geometry.groups} * kGroupDescriptorSize, geometry.blockSize));
    // Reserved blocks count only with the resize_inode feature; otherwise the field stays 0.
    if ((superblock.featureCompat & kCompatResizeInode) != 0) geometry.reservedDescriptorBlocks = superblock.reservedGdtBlocks;
    // For example, 2048 inodes of 128 bytes in 1024-byte blocks take 256 blocks.
    geometry.inodeTableBlocks =
        static_cast<uint32_t>(ceilDiv(uint64_t{superblock.inodesPerGroup} * geometry.inodeSize, geometry.blockSize));
    geometry.sparseSuper = superblock.sparseSuper();
    return geometry;
}

}  // namespace drelmo
