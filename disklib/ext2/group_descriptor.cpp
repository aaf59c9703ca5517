/*
 * Converts the first 20 bytes of an ext2 group descriptor to and from a struct at fixed
 * little-endian offsets. It also checks that a group's block bitmap, inode bitmap and inode table
 * lie inside that group, behind its backup superblock and descriptors, and apart from one another.
 */
#include "ext2/group_descriptor.h"

#include "nvr/byte_reader.h"

namespace drelmo {

namespace {

struct BlockRange {
    uint64_t first = 0;
    uint64_t count = 0;
    uint64_t end() const { return first + count; }
    // Ranges are half-open: [3,4) and [4,260) touch but do not overlap.
    bool overlaps(const BlockRange& other) const { return first < other.end() && other.first < end(); }
};

}  // namespace

GroupDescriptor decodeGroupDescriptor(std::span<const uint8_t> bytes) {
    nvr::ByteReader reader(bytes);
    GroupDescriptor descriptor;
    descriptor.blockBitmap = reader.u32le(0);
    descriptor.inodeBitmap = reader.u32le(4);
    descriptor.inodeTable = reader.u32le(8);
    descriptor.freeBlocksCount = reader.u16le(12);
    descriptor.freeInodesCount = reader.u16le(14);
    descriptor.usedDirsCount = reader.u16le(16);
    descriptor.flags = reader.u16le(18);
    return descriptor;
}

// Only bytes 0 to 19 are written; the rest of the 32-byte descriptor is left as the caller had it.
void encodeGroupDescriptor(const GroupDescriptor& descriptor, std::span<uint8_t> bytes) {
    nvr::ByteWriter writer(bytes);
    writer.u32le(0, descriptor.blockBitmap);
    writer.u32le(4, descriptor.inodeBitmap);
    writer.u32le(8, descriptor.inodeTable);
    writer.u16le(12, descriptor.freeBlocksCount);
    writer.u16le(14, descriptor.freeInodesCount);
    writer.u16le(16, descriptor.usedDirsCount);
    writer.u16le(18, descriptor.flags);
}

DescriptorFault validateGroupDescriptor(const GroupDescriptor& descriptor, const Geometry& geometry, uint32_t group) {
    const BlockRange ranges[] = {{descriptor.blockBitmap, 1},
                                 {descriptor.inodeBitmap, 1},
                                 {descriptor.inodeTable, geometry.inodeTableBlocks}};
    const uint64_t groupEnd = geometry.groupStart(group) + geometry.groupBlocks(group);
    for (const BlockRange& range : ranges) {
        // The ranges are tested in order, bitmaps first, and the first fault found is returned,
        // with OutsideGroup taking precedence over OverBackup. For example, if group 0's metadata
        // starts at block 3, a block bitmap at block 2 is OverBackup.
        if (range.first < geometry.groupStart(group) || range.end() > groupEnd) return DescriptorFault::OutsideGroup;
        if (range.first < geometry.firstMetadataBlock(group)) return DescriptorFault::OverBackup;
    }
    // Overlap is tested only once all three ranges lie in their allowed area.
    if (ranges[0].overlaps(ranges[1]) || ranges[0].overlaps(ranges[2]) || ranges[1].overlaps(ranges[2]))
        return DescriptorFault::Overlap;
    return DescriptorFault::None;
}

const char* describeDescriptorFault(DescriptorFault fault) {
    switch (fault) {
        case DescriptorFault::None: return "valid";
        case DescriptorFault::OutsideGroup: return "bitmap or inode table outside its group";
        case DescriptorFault::OverBackup: return "bitmap or inode table over the group's superblock copy or descriptors";
        case DescriptorFault::Overlap: return "bitmaps and inode table overlap";
    }
    return "unknown";
}

}  // namespace drelmo
