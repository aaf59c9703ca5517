#include "ext2_format_plan.h"

#include <algorithm>

#include "ext2/inode.h"
#include "platform/debug.h"

namespace drelmo {

namespace {

constexpr uint32_t kLostAndFoundBytes = 16384;
constexpr uint32_t kMaximumLostAndFoundBlocks = 12;  // direct blocks only
constexpr uint16_t kRootMinimumLinks = 2;            // "." and its entry in ".."

uint32_t ceilDiv(uint64_t value, uint64_t divisor) { return static_cast<uint32_t>((value + divisor - 1) / divisor); }

// Features beyond plain ext2 change structures this formatter writes (descriptor size,
// checksums, extents, journals replayed): such volumes are refused rather than damaged.
bool supportedFeatures(const Superblock& superblock) {
    return (superblock.featureCompat & kCompatHasJournal) == 0 && (superblock.featureIncompat & ~kIncompatFileType) == 0 &&
           (superblock.featureReadOnlyCompat & ~(kReadOnlyCompatSparseSuper | kReadOnlyCompatLargeFile)) == 0 &&
           superblock.firstUsableInode() == kLostAndFoundInode;
}

bool readGeometry(Ext2Plan& plan, uint64_t partitionBytes) {
    plan.fields = decodeSuperblock(plan.superblock);
    const GeometryFault fault = validateGeometry(plan.fields, partitionBytes);
    if (fault != GeometryFault::None) {
        platform::debugOut("## disk ## 格式化: 超级块无效: %s\n", describeGeometryFault(fault));
        return false;
    }
    if (!supportedFeatures(plan.fields) || plan.fields.inodesPerGroup < kFirstInodesInUse) return false;
    static_cast<Geometry&>(plan) = geometryOf(plan.fields);
    plan.inodesCount = plan.fields.inodesCount;
    plan.fileType = (plan.fields.featureIncompat & kIncompatFileType) != 0;
    plan.inodeImageBlocks = std::max(2u, ceilDiv(uint64_t{kFirstInodesInUse} * plan.inodeSize, plan.blockSize));
    plan.lostAndFoundBlocks = std::min(kMaximumLostAndFoundBlocks, kLostAndFoundBytes / plan.blockSize);
    return true;
}

bool readDescriptors(const VolumeWriter& volume, Ext2Plan& plan) {
    std::vector<uint8_t> table(uint64_t{plan.descriptorBlocks} * plan.blockSize);
    if (volume.readBlocks(plan.firstDataBlock + 1, table) != TQHD_OK) return false;
    for (uint32_t group = 0; group < plan.groups; ++group) {
        const auto bytes = std::span<const uint8_t>(table).subspan(size_t{group} * kGroupDescriptorSize, kGroupDescriptorSize);
        GroupDescriptorRecord record{decodeGroupDescriptor(bytes), {bytes.begin(), bytes.end()}, false};
        const GroupDescriptor& descriptor = record.descriptor;
        record.tablePlacedByMke2fs = uint64_t{descriptor.inodeBitmap} == uint64_t{descriptor.blockBitmap} + 1 &&
                                     uint64_t{descriptor.inodeTable} == uint64_t{descriptor.blockBitmap} + 2;
        plan.descriptors.push_back(std::move(record));
    }
    return true;
}

// Every group's bitmaps and inode table lie in the group itself, behind its backup copies and
// apart from each other, and group 0 has room for the root and lost+found directories behind
// its inode table.
bool validLayout(const Ext2Plan& plan) {
    for (uint32_t group = 0; group < plan.groups; ++group) {
        const DescriptorFault fault = validateGroupDescriptor(plan.descriptors[group].descriptor, plan, group);
        if (fault == DescriptorFault::None) continue;
        platform::debugOut("## disk ## 格式化: 块组%u描述符无效: %s\n", group, describeDescriptorFault(fault));
        return false;
    }
    const GroupDescriptor& first = plan.descriptors[0].descriptor;
    if (plan.inodeImageBlocks > plan.inodeTableBlocks) return false;
    if (first.blockBitmap > first.inodeTable || first.inodeBitmap > first.inodeTable) return false;
    const uint64_t groupEnd = plan.groupStart(0) + plan.groupBlocks(0);
    return uint64_t{plan.rootBlock} + plan.lostAndFoundBlocks + 1 <= groupEnd;
}

// The old root inode, read where the stored inode size puts it (in the table's first block: an
// inode is never larger than a block), is a directory.
bool rootInodeWhereExpected(const VolumeWriter& blocks, const Ext2Plan& plan) {
    std::vector<uint8_t> firstBlock(plan.blockSize);
    if (blocks.readBlocks(plan.descriptors[0].descriptor.inodeTable, firstBlock) != TQHD_OK) return false;
    const size_t offset = size_t{kRootInode - 1} * plan.inodeSize;
    const Inode root = decodeInode(std::span<const uint8_t>(firstBlock).subspan(offset, kInodeSize));
    return root.isDirectory() && root.linksCount >= kRootMinimumLinks;
}

}  // namespace

nvr::Result<Ext2Plan> readExt2Plan(const VolumeWriter& volume, uint64_t partitionBytes) {
    Ext2Plan plan;
    plan.superblock.assign(kSuperblockSize, 0);
    if (volume.readAt(kSuperblockOffset, plan.superblock) != TQHD_OK) return nvr::fail(TQHD_E_READ);
    if (!readGeometry(plan, partitionBytes)) return nvr::fail(TQHD_E_BADFS);
    const VolumeWriter blocks(volume.drive(), volume.start(), plan.blockSize);
    if (!readDescriptors(blocks, plan)) return nvr::fail(TQHD_E_READ);
    plan.rootBlock = plan.descriptors[0].descriptor.inodeTable + plan.inodeTableBlocks;
    if (!validLayout(plan)) return nvr::fail(TQHD_E_BADFS);
    plan.inodeSizeConfirmed = rootInodeWhereExpected(blocks, plan);
    if (!plan.inodeSizeConfirmed) platform::debugOut("## disk ## 格式化: 根目录索引节点不在预期位置, 清除全部索引节点表\n");
    return plan;
}

}  // namespace drelmo
