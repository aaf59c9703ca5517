// The first 128 bytes of an ext2 inode: the part every inode size shares.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace drelmo {

constexpr size_t kInodeSize = 128;  // the part of an inode the reader keeps and the formatter writes
constexpr uint32_t kRootInode = 2;
constexpr uint32_t kDirectBlocks = 12;
constexpr uint32_t kSingleIndirect = 12;
constexpr uint32_t kDoubleIndirect = 13;
constexpr uint32_t kTripleIndirect = 14;
constexpr uint32_t kBlockPointers = 15;
constexpr uint16_t kModeTypeMask = 0xF000;
constexpr uint16_t kModeDirectory = 0x4000;

using InodeBytes = std::array<uint8_t, kInodeSize>;

struct Inode {
    uint16_t mode = 0;                              // offset 0
    uint16_t userId = 0;                            // offset 2
    uint32_t size = 0;                              // offset 4 (lower 32 bits)
    uint32_t accessTime = 0;                        // offset 8
    uint32_t changeTime = 0;                        // offset 12
    uint32_t modifyTime = 0;                        // offset 16
    uint32_t deleteTime = 0;                        // offset 20
    uint16_t groupId = 0;                           // offset 24
    uint16_t linksCount = 0;                        // offset 26
    uint32_t sectors = 0;                           // offset 28: i_blocks, in 512-byte units
    uint32_t flags = 0;                             // offset 32
    std::array<uint32_t, kBlockPointers> block{};   // offset 40
    uint32_t fileAcl = 0;                           // offset 104
    uint32_t sizeHigh = 0;                          // offset 108

    bool isDirectory() const { return (mode & kModeTypeMask) == kModeDirectory; }

    bool operator==(const Inode&) const = default;
};

constexpr size_t kInodeLastFieldEnd = 108 + 4;
static_assert(40 + 4 * kBlockPointers <= 104, "the block pointers end before i_file_acl");
static_assert(kInodeLastFieldEnd <= kInodeSize, "every field lies inside the first 128 bytes");

// Decodes the fields above; bytes shorter than a field read it as 0.
Inode decodeInode(std::span<const uint8_t> bytes);
// Writes the fields above into `bytes` (at least kInodeSize); other bytes are kept.
void encodeInode(const Inode& inode, std::span<uint8_t> bytes);

}  // namespace drelmo
