// One 32-byte ext2 group descriptor, and the check that its bitmaps and inode table lie in its
// own group, behind the group's superblock copy and descriptor tables, apart from each other.
#pragma once

#include <cstdint>
#include <span>

#include "ext2/geometry.h"

namespace drelmo {

struct GroupDescriptor {
    uint32_t blockBitmap = 0;       // offset 0
    uint32_t inodeBitmap = 0;       // offset 4
    uint32_t inodeTable = 0;        // offset 8
    uint16_t freeBlocksCount = 0;   // offset 12
    uint16_t freeInodesCount = 0;   // offset 14
    uint16_t usedDirsCount = 0;     // offset 16
    uint16_t flags = 0;             // offset 18; bytes 20 to 31 are reserved

    bool operator==(const GroupDescriptor&) const = default;
};

constexpr size_t kGroupDescriptorLastFieldEnd = 18 + 2;
static_assert(kGroupDescriptorLastFieldEnd <= kGroupDescriptorSize, "every field lies inside the descriptor");

GroupDescriptor decodeGroupDescriptor(std::span<const uint8_t> bytes);
// Writes the fields into the first 20 bytes of `bytes`; the reserved bytes are kept.
void encodeGroupDescriptor(const GroupDescriptor& descriptor, std::span<uint8_t> bytes);

enum class DescriptorFault {
    None,
    OutsideGroup,     // a bitmap or the inode table reaches outside the group
    OverBackup,       // ... or into its superblock copy and descriptor tables
    Overlap,          // the bitmaps and the inode table share a block
};

DescriptorFault validateGroupDescriptor(const GroupDescriptor& descriptor, const Geometry& geometry, uint32_t group);
const char* describeDescriptorFault(DescriptorFault fault);

}  // namespace drelmo
