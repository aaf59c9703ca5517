// Where the structures of a sample drive lie: boot record entries, each ext2 volume's superblock,
// descriptors, inodes, directory entries and block tables, the raw area's superblock copies.
// The hostile run reads a clean sample drive with it to aim its mutations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostile {

constexpr uint64_t kSectorSize = 512;
constexpr uint64_t kBootEntryTable = 446;
constexpr uint64_t kBootEntrySize = 16;
constexpr uint64_t kSuperBlockOffset = 1024;  // inside a volume
constexpr uint64_t kDescriptorSize = 32;
constexpr uint64_t kRawUnitBytes = 65536;

struct BootEntry {
    uint32_t firstSector = 0;  // 8
    uint32_t sectorCount = 0;  // 12
    uint8_t type = 0;          // 4
};

// One directory entry as it lies in a directory block.
struct DirectoryEntry {
    uint64_t offset = 0;  // byte position on the drive
    uint32_t inode = 0;   // 0
    uint16_t recordLength = 0;  // 4
    uint8_t nameLength = 0;     // 6
    uint8_t fileType = 0;       // 7
    std::string name;           // 8
};

struct Inode {
    uint64_t offset = 0;  // byte position on the drive
    uint16_t mode = 0;    // 0
    uint64_t size = 0;    // 4 (low) and 108 (high)
    uint32_t flags = 0;   // 32
    uint32_t blocks[15] = {};  // 40: 12 direct, single, double, triple indirect
    bool isDirectory() const { return (mode & 0xF000) == 0x4000; }
};

// The blocks of a file: data blocks in file order and the table blocks that map them.
struct BlockMap {
    std::vector<uint32_t> data;
    std::vector<uint32_t> tables;
};

// An ext2 volume of a drive image, decoded from the image file with every number checked.
class Ext2Volume {
public:
    // Throws std::runtime_error when the volume is not a plain ext2 volume this tool understands.
    Ext2Volume(std::string imagePath, uint64_t start, uint64_t size);

    uint64_t start() const { return start_; }
    uint32_t blockSize() const { return blockSize_; }
    uint32_t blockCount() const { return blockCount_; }
    uint32_t inodeCount() const { return inodeCount_; }
    uint32_t groupCount() const { return groupCount_; }
    uint32_t inodeSize() const { return inodeSize_; }
    uint64_t superBlockOffset() const { return start_ + kSuperBlockOffset; }
    uint64_t descriptorOffset(uint32_t group) const;
    uint64_t blockOffset(uint32_t block) const;
    uint32_t inodeTable(uint32_t group) const { return inodeTables_.at(group); }

    Inode inode(uint32_t number) const;
    BlockMap blockMap(const Inode& inode) const;
    std::vector<DirectoryEntry> entries(uint32_t directoryInode) const;
    // The inode of a path below the root ("data/pattern-1m.bin"), or nullopt.
    std::optional<uint32_t> lookup(const std::string& path) const;
    // Bytes at a drive position inside the volume.
    std::vector<uint8_t> read(uint64_t offset, uint64_t size) const;
    // Drive position of byte `position` of a file's content (through its block map).
    uint64_t filePosition(const BlockMap& map, uint64_t position) const;

private:
    uint32_t checkedBlock(uint64_t block) const;

    std::string imagePath_;
    uint64_t start_ = 0;
    uint64_t size_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t blockCount_ = 0;
    uint32_t inodeCount_ = 0;
    uint32_t inodesPerGroup_ = 0;
    uint32_t firstDataBlock_ = 0;
    uint32_t groupCount_ = 0;
    uint32_t inodeSize_ = 0;
    std::vector<uint32_t> inodeTables_;
};

// A whole sample drive: its size, boot record entries and the places of its raw area.
struct DriveLayout {
    int number = 0;
    std::string imagePath;
    uint64_t size = 0;
    BootEntry entries[4];
    uint64_t entryStart(int index) const { return uint64_t{entries[index].firstSector} * kSectorSize; }
    uint64_t entrySize(int index) const { return uint64_t{entries[index].sectorCount} * kSectorSize; }
};

// Reads the boot record of a drive image (throws std::runtime_error when it cannot).
DriveLayout readDriveLayout(int number, const std::string& imagePath);

}  // namespace hostile
