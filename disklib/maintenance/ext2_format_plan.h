// What formatting an ext2 volume writes where: its geometry read from the volume's own
// superblock and group descriptors, the used blocks of every group, and the byte images of the
// superblock, descriptor table, first inodes, directories and bitmaps.
#pragma once

#include <cstdint>
#include <vector>

#include "ext2/geometry.h"
#include "ext2/group_descriptor.h"
#include "ext2/superblock.h"
#include "nvr/result.h"
#include "volume_writer.h"

namespace drelmo {

constexpr uint32_t kLostAndFoundInode = 11;
constexpr uint32_t kFirstInodesInUse = 11;  // inodes 1 to 11: reserved ones and lost+found

struct GroupDescriptorRecord {
    GroupDescriptor descriptor;
    std::vector<uint8_t> bytes;  // the 32 bytes as read: the reserved ones are written back unchanged
    // The inode table lies right behind the two bitmaps, where mke2fs puts it. Otherwise its
    // blocks may hold anything, and the whole table is cleared.
    bool tablePlacedByMke2fs = false;
};

struct Ext2Plan : Geometry {
    std::vector<uint8_t> superblock;  // 1024 bytes as read
    Superblock fields;                // the same, decoded
    uint32_t inodesCount = 0;
    bool fileType = false;
    uint32_t rootBlock = 0;          // RB: first block behind group 0's inode table
    uint32_t lostAndFoundBlocks = 0; // L
    uint32_t inodeImageBlocks = 0;   // inode-table blocks that hold inodes 1 to 11
    // The old root inode lies where s_inode_size puts it. When it does not, the inode size
    // disagrees with the tables mke2fs laid out, and every group's whole table is cleared.
    bool inodeSizeConfirmed = false;
    std::vector<GroupDescriptorRecord> descriptors;
};

// Reads and checks the volume's superblock and descriptors; the volume fills a partition of
// `partitionBytes`. TQHD_E_BADFS for what this formatter cannot rewrite faithfully (a superblock
// that fails validateGeometry, unknown features, a descriptor that fails
// validateGroupDescriptor, a layout without room for the first inodes and directories);
// TQHD_E_READ, TQHD_E_NOMEM. Reads only.
nvr::Result<Ext2Plan> readExt2Plan(const VolumeWriter& volume, uint64_t partitionBytes);

// The block bitmap of a group (one block) and the number of its blocks in use.
std::vector<uint8_t> blockBitmap(const Ext2Plan& plan, uint32_t group, uint32_t& used);
std::vector<uint8_t> inodeBitmap(const Ext2Plan& plan, uint32_t group);
// The superblock with the new counts and times, for group `group` (state and group number).
std::vector<uint8_t> superblockImage(const Ext2Plan& plan, uint32_t freeBlocks, uint32_t formatTime, uint32_t group);
std::vector<uint8_t> descriptorTableImage(const Ext2Plan& plan, const std::vector<uint32_t>& usedBlocks);
std::vector<uint8_t> inodeImage(const Ext2Plan& plan, uint32_t formatTime);
std::vector<uint8_t> directoryImage(const Ext2Plan& plan);

}  // namespace drelmo
