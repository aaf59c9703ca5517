// The shape of an ext2 volume derived from its superblock (groups, tables, backup groups) and the
// checks a superblock must pass before that shape is trusted. Reader and formatter share them.
#pragma once

#include <cstdint>

#include "ext2/superblock.h"

namespace drelmo {

constexpr size_t kGroupDescriptorSize = 32;

enum class GeometryFault {
    None,
    Magic,
    BlockSize,
    Revision,
    BlocksPerGroup,
    InodesPerGroup,
    InodeSize,
    FirstDataBlock,
    BlocksCount,
    BeyondPartition,
    InodesCount,
};

// Checks what ext2 itself guarantees and this system relies on: the magic, a block size of 1024
// or 4096, revision 0 or 1, at most one bitmap block of blocks and of inodes per group, an inode
// size of at least 128 bytes that is a power of two and fits a block, the first data block that
// goes with the block size, at least one block after it, the volume inside its partition of
// `partitionBytes`, and s_inodes_count equal to the inodes of all groups.
GeometryFault validateGeometry(const Superblock& superblock, uint64_t partitionBytes);
// A short text for the debug output.
const char* describeGeometryFault(GeometryFault fault);

// A backup group holds a superblock copy and the descriptor table: groups 0 and 1 and powers of
// 3, 5 and 7 on a sparse_super volume, every group otherwise.
bool isSparseBackupGroup(uint32_t group);

struct Geometry {
    uint32_t blockSize = 0;
    uint32_t blocksCount = 0;
    uint32_t firstDataBlock = 0;
    uint32_t blocksPerGroup = 0;
    uint32_t inodesPerGroup = 0;
    uint32_t inodeSize = 0;
    uint32_t groups = 0;             // ext2's own count: a trailing partial group counts
    uint32_t descriptorBlocks = 0;
    uint32_t reservedDescriptorBlocks = 0;  // behind the descriptor table on a resize_inode volume
    uint32_t inodeTableBlocks = 0;
    bool sparseSuper = false;

    uint64_t groupStart(uint32_t group) const { return firstDataBlock + uint64_t{group} * blocksPerGroup; }
    uint32_t groupBlocks(uint32_t group) const;
    bool backupGroup(uint32_t group) const { return !sparseSuper || isSparseBackupGroup(group); }
    // The first block of a group behind its superblock copy and descriptor tables.
    uint64_t firstMetadataBlock(uint32_t group) const;
};

// The geometry of a superblock that passed validateGeometry.
Geometry geometryOf(const Superblock& superblock);

}  // namespace drelmo
