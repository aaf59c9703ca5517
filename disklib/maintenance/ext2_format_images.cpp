// The byte images a format writes into an ext2 volume.
#include <algorithm>
#include <string>

#include "ext2/directory_entry.h"
#include "ext2/inode.h"
#include "ext2_format_plan.h"

namespace drelmo {

namespace {

// Only group 0's superblock is written with this state; the backups get 0.
constexpr uint16_t kStateClean = 1;
constexpr uint16_t kRootMode = 0x41ED;          // directory, rwxr-xr-x
constexpr uint16_t kLostAndFoundMode = 0x41C0;  // directory, rwx------

// Sets bits [first, end), lowest bit first within each byte, and drops bits beyond the vector. For
// example, first 3 and end 10 set bits 3 to 7 of byte 0 and bits 0 and 1 of byte 1.
void setBits(std::vector<uint8_t>& bitmap, uint64_t first, uint64_t end) {
    for (uint64_t bit = first; bit < end && bit / 8 < bitmap.size(); ++bit) {
        bitmap[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
}

// Marks the blocks [first, first + count) that lie in the group.
void markBlocks(const Ext2Plan& plan, uint32_t group, std::vector<uint8_t>& bitmap, uint64_t first, uint64_t count) {
    // Absolute block numbers are clipped to the group and made group-relative. With a group start
    // of 8193 and marking 8190 with count 5, `from` is 8193 and `to` is 8195, so bits 0 and 1 are
    // set.
    const uint64_t start = plan.groupStart(group);
    const uint64_t end = start + plan.groupBlocks(group);
    const uint64_t from = std::max(first, start);
    const uint64_t to = std::min(first + count, end);
    if (from < to) setBits(bitmap, from - start, to - start);
}

// Counts only the first `bits` bits, so the padding set later is not included.
uint32_t countBits(const std::vector<uint8_t>& bitmap, uint32_t bits) {
    uint32_t count = 0;
    for (uint32_t bit = 0; bit < bits; ++bit) count += (bitmap[bit / 8] >> (bit % 8)) & 1u;
    return count;
}

Inode timedInode(uint32_t time) {
    Inode inode;
    inode.accessTime = time;
    inode.changeTime = time;
    inode.modifyTime = time;
    return inode;
}

// Only direct block pointers are filled, and the plan caps lost+found at 12 blocks. With four
// 4096-byte blocks, size is 16384 and sectors is 32 (512-byte units).
Inode directoryInode(uint16_t mode, uint32_t blocks, uint16_t links, uint32_t firstBlock, uint32_t blockSize,
                     uint32_t time) {
    Inode inode = timedInode(time);
    inode.mode = mode;
    inode.size = blocks * blockSize;
    inode.linksCount = links;
    inode.sectors = blocks * blockSize / 512;
    for (uint32_t index = 0; index < blocks; ++index) inode.block[index] = firstBlock + index;
    return inode;
}

// The file type byte is written only when the volume uses the file-type feature and the entry
// names an inode. The returned offset lies one record length further on, so the next entry follows
// directly.
size_t writeEntry(std::span<uint8_t> image, size_t offset, uint32_t inode, uint16_t length, const std::string& name,
                  bool fileType) {
    const DirectoryEntry entry{inode, length, static_cast<uint8_t>(name.size()),
                               fileType && inode != 0 ? kDirectoryFileType : uint8_t{0}, name};
    (void)encodeDirectoryEntry(entry, image, offset);  // the images are sized for their entries
    return offset + length;
}

}  // namespace

std::vector<uint8_t> blockBitmap(const Ext2Plan& plan, uint32_t group, uint32_t& used) {
    std::vector<uint8_t> bitmap(plan.blockSize, 0);
    const GroupDescriptor& record = plan.descriptors[group].descriptor;
    if (plan.backupGroup(group)) markBlocks(plan, group, bitmap, plan.groupStart(group), 1 + plan.descriptorBlocks);
    markBlocks(plan, group, bitmap, record.blockBitmap, 1);
    markBlocks(plan, group, bitmap, record.inodeBitmap, 1);
    markBlocks(plan, group, bitmap, record.inodeTable, plan.inodeTableBlocks);
    if (group == 0) markBlocks(plan, group, bitmap, plan.rootBlock, 1 + plan.lostAndFoundBlocks);
    // Used blocks are counted before the padding is set, so the count covers only real blocks. For
    // a last group of 1000 blocks with 1024-byte blocks, bits 1000 to 8191 become padding
    // afterwards.
    used = countBits(bitmap, plan.groupBlocks(group));
    setBits(bitmap, plan.groupBlocks(group), uint64_t{plan.blockSize} * 8);  // beyond the group's end
    return bitmap;
}

std::vector<uint8_t> inodeBitmap(const Ext2Plan& plan, uint32_t group) {
    std::vector<uint8_t> bitmap(plan.blockSize, 0);
    // Bits 0 to 10 stand for inodes 1 to 11. The bits beyond inodesPerGroup are padding and are
    // always set.
    if (group == 0) setBits(bitmap, 0, kFirstInodesInUse);
    setBits(bitmap, plan.inodesPerGroup, uint64_t{plan.blockSize} * 8);
    return bitmap;
}

std::vector<uint8_t> superblockImage(const Ext2Plan& plan, uint32_t freeBlocks, uint32_t formatTime, uint32_t group) {
    // Starts from the fields as read, so the geometry and any fields set nowhere here are kept.
    Superblock fields = plan.fields;
    fields.freeBlocksCount = freeBlocks;
    // Inodes 1 to 11 are the only ones in use after the format.
    fields.freeInodesCount = plan.inodesCount - kFirstInodesInUse;
    fields.mountTime = 0;
    fields.writeTime = formatTime;
    fields.mountCount = 0;
    fields.magic = kExt2Magic;
    fields.state = group == 0 ? kStateClean : 0;
    fields.lastCheck = formatTime;
    fields.blockGroupNumber = static_cast<uint16_t>(group);
    // An NVR disk is never resized: the reserved descriptor blocks and the resize inode go.
    fields.featureCompat &= ~kCompatResizeInode;
    fields.reservedGdtBlocks = 0;
    fields.lastOrphan = 0;  // its inodes are gone
    std::vector<uint8_t> superblock = plan.superblock;
    encodeSuperblock(fields, superblock);
    return superblock;
}

std::vector<uint8_t> descriptorTableImage(const Ext2Plan& plan, const std::vector<uint32_t>& usedBlocks) {
    // Each group's 32 bytes are first copied as read, so the fields the encoder does not touch
    // keep their old values.
    std::vector<uint8_t> table(uint64_t{plan.descriptorBlocks} * plan.blockSize, 0);
    for (uint32_t group = 0; group < plan.groups; ++group) {
        const auto bytes = std::span<uint8_t>(table).subspan(size_t{group} * kGroupDescriptorSize, kGroupDescriptorSize);
        std::copy(plan.descriptors[group].bytes.begin(), plan.descriptors[group].bytes.end(), bytes.begin());
        GroupDescriptor descriptor = plan.descriptors[group].descriptor;
        // Narrowed to 16 bits: a group's counts are expected to fit in a block bitmap.
        descriptor.freeBlocksCount = static_cast<uint16_t>(plan.groupBlocks(group) - usedBlocks[group]);
        descriptor.freeInodesCount = static_cast<uint16_t>(plan.inodesPerGroup - (group == 0 ? kFirstInodesInUse : 0));
        descriptor.usedDirsCount = group == 0 ? 2 : 0;  // root and lost+found
        descriptor.flags = 0;
        encodeGroupDescriptor(descriptor, bytes);
    }
    return table;
}

// Inode n lies at byte (n - 1) × inodeSize. Inode 1 gets only its times, and the other reserved
// inodes stay zero.
std::vector<uint8_t> inodeImage(const Ext2Plan& plan, uint32_t formatTime) {
    std::vector<uint8_t> image(uint64_t{plan.inodeImageBlocks} * plan.blockSize, 0);
    const auto at = [&](uint32_t inode) { return std::span<uint8_t>(image).subspan(size_t{inode - 1} * plan.inodeSize); };
    encodeInode(timedInode(formatTime), at(1));
    // The root has 3 links: its ".", its entry in its own "..", and lost+found's "..". Its single
    // block is rootBlock, and lost+found's blocks follow it.
    encodeInode(directoryInode(kRootMode, 1, 3, plan.rootBlock, plan.blockSize, formatTime), at(kRootInode));
    encodeInode(directoryInode(kLostAndFoundMode, plan.lostAndFoundBlocks, 2, plan.rootBlock + 1, plan.blockSize, formatTime),
                at(kLostAndFoundInode));
    return image;
}

// The root block, then lost+found's blocks: "." and ".." in its first, empty entries after.
std::vector<uint8_t> directoryImage(const Ext2Plan& plan) {
    const uint32_t size = plan.blockSize;
    std::vector<uint8_t> image(uint64_t{plan.lostAndFoundBlocks + 1} * size, 0);
    // The record lengths in each block add up to the block size. With 1024-byte blocks, the root
    // holds "." (12), ".." (12) and lost+found (1000), and lost+found's first block holds "." (12)
    // and ".." (1012).
    size_t offset = writeEntry(image, 0, kRootInode, 12, ".", plan.fileType);
    offset = writeEntry(image, offset, kRootInode, 12, "..", plan.fileType);
    writeEntry(image, offset, kLostAndFoundInode, static_cast<uint16_t>(size - 24), "lost+found", plan.fileType);
    offset = writeEntry(image, size, kLostAndFoundInode, 12, ".", plan.fileType);
    writeEntry(image, offset, kRootInode, static_cast<uint16_t>(size - 12), "..", plan.fileType);
    // Index 0 is the root and index 1 is lost+found's first block, so blocks 2 to L each get one
    // empty entry spanning the block. With 4096-byte blocks, L is 4 and indexes 2 to 4 are filled.
    for (uint32_t block = 2; block <= plan.lostAndFoundBlocks; ++block) {
        writeEntry(image, size_t{block} * size, 0, static_cast<uint16_t>(size), "", plan.fileType);
    }
    return image;
}

}  // namespace drelmo
