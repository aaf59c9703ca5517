#include "ext2_format.h"

#include <algorithm>

#include "ext2_format_plan.h"
#include "platform/debug.h"

namespace drelmo {

namespace {

constexpr int32_t kInodesWritten = 0x200000A;
constexpr int32_t kGroupSpan = 90;
constexpr uint32_t kProbeBlockSize = 1024;

bool bitSet(const std::vector<uint8_t>& bitmap, uint64_t bit) { return ((bitmap[bit / 8] >> (bit % 8)) & 1u) != 0; }

// Whether a group's old inode bitmap tells truly which inodes were in use: it was read, its
// padding is set, group 0's reserved inodes are marked, and it marks as many inodes as the old
// descriptor counts in use.
bool oldInodeBitmapVouches(const Ext2Plan& plan, uint32_t group, const std::vector<uint8_t>& oldBitmap) {
    if (oldBitmap.size() != plan.blockSize) return false;
    for (uint64_t bit = plan.inodesPerGroup; bit < uint64_t{plan.blockSize} * 8; ++bit)
        if (!bitSet(oldBitmap, bit)) return false;
    if (group == 0) {
        for (uint32_t bit = 0; bit + 1 < kFirstInodesInUse; ++bit)
            if (!bitSet(oldBitmap, bit)) return false;
    }
    uint32_t marked = 0;
    for (uint32_t bit = 0; bit < plan.inodesPerGroup; ++bit) marked += bitSet(oldBitmap, bit) ? 1 : 0;
    return uint64_t{marked} + plan.descriptors[group].descriptor.freeInodesCount == plan.inodesPerGroup;
}

// The inode-table blocks of a group that may hold inodes that were in use, except those the new
// inode image of group 0 replaces. Where the old bitmap, the table's place and the inode size
// vouch for each other, those are the blocks of the inodes the bitmap marks: zeroing them makes
// the old inodes vanish at a cost bounded by what was in use, not by the size of the volume.
// Otherwise every block of the table may hold what looks like a used inode.
std::vector<bool> usedInodeBlocks(const Ext2Plan& plan, uint32_t group, const std::vector<uint8_t>& oldBitmap) {
    const uint32_t firstKept = group == 0 ? plan.inodeImageBlocks : 0;
    std::vector<bool> blocks(plan.inodeTableBlocks, false);
    const bool vouched = plan.inodeSizeConfirmed && plan.descriptors[group].tablePlacedByMke2fs &&
                         oldInodeBitmapVouches(plan, group, oldBitmap);
    if (!vouched) {
        platform::debugOut("## disk ## 格式化: 块组%u的索引节点表无法确认, 整表清零\n", group);
        std::fill(blocks.begin() + firstKept, blocks.end(), true);
        return blocks;
    }
    for (uint32_t inode = 0; inode < plan.inodesPerGroup; ++inode) {
        if (!bitSet(oldBitmap, inode)) continue;
        const uint32_t block = static_cast<uint32_t>(uint64_t{inode} * plan.inodeSize / plan.blockSize);
        if (block >= firstKept) blocks[block] = true;
    }
    return blocks;
}

// Groups whose old inode bitmaps are read as one batch of requests before they are rewritten.
constexpr uint32_t kBitmapBatch = 64;

// The old inode bitmaps of `count` groups from `first` on. A bitmap that cannot be read is left
// empty: the whole inode table of its group is then cleared.
std::vector<std::vector<uint8_t>> readOldInodeBitmaps(const VolumeWriter& volume, const Ext2Plan& plan, uint32_t first,
                                                      uint32_t count) {
    std::vector<std::vector<uint8_t>> bitmaps(count, std::vector<uint8_t>(plan.blockSize));
    std::vector<platform::ReadPiece> pieces;
    for (uint32_t index = 0; index < count; ++index) {
        const uint64_t block = plan.descriptors[first + index].descriptor.inodeBitmap;
        pieces.push_back({volume.start() + block * plan.blockSize, bitmaps[index].data(), plan.blockSize});
    }
    // After a piece that failed, each bitmap is tried on its own, so one bad sector costs one group.
    for (size_t index = volume.drive().readPieces(pieces); index < count; ++index)
        if (volume.readBlocks(plan.descriptors[first + index].descriptor.inodeBitmap, bitmaps[index]) != TQHD_OK)
            bitmaps[index].clear();
    return bitmaps;
}

int32_t clearOldInodes(const VolumeWriter& volume, const Ext2Plan& plan, uint32_t group,
                       const std::vector<uint8_t>& oldBitmap) {
    const std::vector<bool> blocks = usedInodeBlocks(plan, group, oldBitmap);
    std::vector<uint8_t> zeros;
    for (uint32_t first = 0; first < blocks.size();) {
        if (!blocks[first]) {
            ++first;
            continue;
        }
        uint32_t end = first;
        while (end < blocks.size() && blocks[end]) ++end;
        zeros.assign(uint64_t{end - first} * plan.blockSize, 0);
        const int32_t result = volume.writeBlocks(uint64_t{plan.descriptors[group].descriptor.inodeTable} + first, zeros);
        if (result != TQHD_OK) return result;
        first = end;
    }
    return TQHD_OK;
}

// The block and inode bitmaps, in one request where the inode bitmap follows the block bitmap
// (as mke2fs places them), else in two.
int32_t writeBitmaps(const VolumeWriter& volume, const Ext2Plan& plan, uint32_t group) {
    uint32_t used = 0;
    const GroupDescriptor& record = plan.descriptors[group].descriptor;
    std::vector<uint8_t> blocks = blockBitmap(plan, group, used);
    const std::vector<uint8_t> inodes = inodeBitmap(plan, group);
    if (uint64_t{record.inodeBitmap} == uint64_t{record.blockBitmap} + 1 && blocks.size() == plan.blockSize) {
        blocks.insert(blocks.end(), inodes.begin(), inodes.end());
        return volume.writeBlocks(record.blockBitmap, blocks);
    }
    if (const int32_t result = volume.writeBlocks(record.blockBitmap, blocks); result != TQHD_OK) return result;
    return volume.writeBlocks(record.inodeBitmap, inodes);
}

int32_t writeBackup(const VolumeWriter& volume, const Ext2Plan& plan, uint32_t group, uint32_t freeBlocks,
                    uint32_t formatTime, const std::vector<uint8_t>& descriptorTable) {
    const std::vector<uint8_t> superblock = superblockImage(plan, freeBlocks, formatTime, group);
    const uint64_t start = plan.groupStart(group);
    const uint64_t offset = group == 0 ? kSuperblockOffset : start * plan.blockSize;
    if (const int32_t result = volume.writeAt(offset, superblock); result != TQHD_OK) return result;
    return volume.writeBlocks(start + 1, descriptorTable);
}

int32_t writeGroup(const VolumeWriter& volume, const Ext2Plan& plan, uint32_t group, uint32_t freeBlocks,
                   uint32_t formatTime, const std::vector<uint8_t>& descriptorTable, const std::vector<uint8_t>& oldBitmap) {
    if (const int32_t result = clearOldInodes(volume, plan, group, oldBitmap); result != TQHD_OK) return result;
    if (const int32_t result = writeBitmaps(volume, plan, group); result != TQHD_OK) return result;
    if (!plan.backupGroup(group)) return TQHD_OK;
    return writeBackup(volume, plan, group, freeBlocks, formatTime, descriptorTable);
}

}  // namespace

nvr::Result<Ext2Plan> planExt2Volume(platform::Drive& drive, uint64_t start, uint64_t partitionBytes) {
    return readExt2Plan(VolumeWriter(drive, start, kProbeBlockSize), partitionBytes);
}

int32_t formatExt2Volume(platform::Drive& drive, uint64_t start, const Ext2Plan& plan, uint32_t formatTime,
                         const FormatHooks& hooks) {
    const VolumeWriter volume(drive, start, plan.blockSize);
    std::vector<uint32_t> used(plan.groups);
    uint64_t freeBlocks = 0;
    for (uint32_t group = 0; group < plan.groups; ++group) {
        (void)blockBitmap(plan, group, used[group]);
        freeBlocks += plan.groupBlocks(group) - used[group];
    }
    const std::vector<uint8_t> descriptorTable = descriptorTableImage(plan, used);
    int32_t result = volume.writeBlocks(plan.descriptors[0].descriptor.inodeTable, inodeImage(plan, formatTime));
    if (result == TQHD_OK) result = volume.writeBlocks(plan.rootBlock, directoryImage(plan));
    if (result != TQHD_OK) return result;
    hooks.progress(kInodesWritten);
    std::vector<std::vector<uint8_t>> oldBitmaps;
    for (uint32_t group = 0; group < plan.groups; ++group) {
        if (const int32_t stop = hooks.interruption(); stop != TQHD_OK) return stop;
        if (group % kBitmapBatch == 0)
            oldBitmaps = readOldInodeBitmaps(volume, plan, group, std::min(kBitmapBatch, plan.groups - group));
        result = writeGroup(volume, plan, group, static_cast<uint32_t>(freeBlocks), formatTime, descriptorTable,
                            oldBitmaps[group % kBitmapBatch]);
        if (result != TQHD_OK) return result;
        hooks.progress(kInodesWritten + static_cast<int32_t>(uint64_t{group} * kGroupSpan / plan.groups));
    }
    return TQHD_OK;
}

}  // namespace drelmo
