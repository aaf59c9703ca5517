// Decodes the sample drives' boot records and ext2 volumes field by field, checking each number
// against the volume before it is followed.
#include "sample_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <nvr/byte_reader.h>

#include <stdexcept>

#include "file_descriptor.h"

namespace hostile {
namespace {

// Expected in the 16-bit field at byte 56 of the superblock; any other value ends decoding in the
// constructor.
constexpr uint16_t kExt2Magic = 0xEF53;
constexpr uint32_t kRootInode = 2;
// Caps how many data blocks blockMap will collect, so a damaged size field cannot make it allocate
// without bound. At 1 KiB blocks the cap is a 1 GiB file.
constexpr uint32_t kPointersLimit = 1 << 20;  // data blocks followed per file

// Every check in this file goes through require, so a bad number throws with this prefix instead
// of producing an offset that points outside the volume.
std::runtime_error layoutError(const std::string& what) { return std::runtime_error("sample layout: " + what); }

void require(bool condition, const std::string& what) {
    if (!condition) throw layoutError(what);
}

}  // namespace

Ext2Volume::Ext2Volume(std::string imagePath, uint64_t start, uint64_t size)
    : imagePath_(std::move(imagePath)), start_(start), size_(size) {
    // read() uses start_ and size_, which the initializer list has already set before this call.
    const std::vector<uint8_t> super = read(superBlockOffset(), 1024);
    nvr::ByteReader reader(super);
    require(reader.u16le(56) == kExt2Magic, "no ext2 magic");
    inodeCount_ = reader.u32le(0);
    blockCount_ = reader.u32le(4);
    firstDataBlock_ = reader.u32le(20);
    const uint32_t logBlockSize = reader.u32le(24);
    const uint32_t blocksPerGroup = reader.u32le(32);
    inodesPerGroup_ = reader.u32le(40);
    // When the 32-bit field at 76 is zero, inodes are a fixed 128 bytes. Otherwise the 16-bit size
    // at 88 is used, and the check below requires it to be a power of two no larger than a block.
    inodeSize_ = reader.u32le(76) == 0 ? 128 : reader.u16le(88);
    require(logBlockSize <= 2, "block size");
    // logBlockSize 0, 1 and 2 give 1024, 2048 and 4096 bytes; larger values were rejected on the
    // line above.
    blockSize_ = 1024u << logBlockSize;
    // The product is widened to 64 bits so that a huge block count cannot overflow and slip past
    // this check.
    require(uint64_t{blockCount_} * blockSize_ <= size_, "blocks beyond the volume");
    require(blocksPerGroup > 0 && inodesPerGroup_ > 0 && firstDataBlock_ < blockCount_, "group sizes");
    require(inodeSize_ >= 128 && inodeSize_ <= blockSize_ && (inodeSize_ & (inodeSize_ - 1)) == 0, "inode size");
    // Rounds up. For example, blockCount 20000, firstDataBlock 0 and blocksPerGroup 8192 give
    // (20000 + 8191) / 8192 = 3 groups.
    groupCount_ = (blockCount_ - firstDataBlock_ + blocksPerGroup - 1) / blocksPerGroup;
    require(uint64_t{groupCount_} * inodesPerGroup_ >= inodeCount_, "inode count");
    for (uint32_t group = 0; group < groupCount_; ++group) {
        const std::vector<uint8_t> descriptor = read(descriptorOffset(group), kDescriptorSize);
        // The descriptor's word at byte 8 is the group's inode table block. It is range-checked
        // here, so inodeTable() returns only blocks inside the volume.
        inodeTables_.push_back(checkedBlock(nvr::ByteReader(descriptor).u32le(8)));
    }
}

uint64_t Ext2Volume::descriptorOffset(uint32_t group) const {
    // The descriptor table starts in the block after the one holding the superblock. For example,
    // firstDataBlock 1 with 1 KiB blocks puts group 3's descriptor at block 2 plus 96 bytes.
    return blockOffset(firstDataBlock_ + 1) + uint64_t{group} * kDescriptorSize;
}

uint64_t Ext2Volume::blockOffset(uint32_t block) const { return start_ + uint64_t{block} * blockSize_; }

uint32_t Ext2Volume::checkedBlock(uint64_t block) const {
    // Rejects block 0 as well as any block at or past blockCount_. Taking a 64-bit value lets the
    // check happen before narrowing.
    require(block > 0 && block < blockCount_, "block " + std::to_string(block) + " outside the volume");
    return static_cast<uint32_t>(block);
}

std::vector<uint8_t> Ext2Volume::read(uint64_t offset, uint64_t size) const {
    // The subtraction is done only after offset >= start_ holds, so it cannot wrap. The image is
    // reopened on every call, and a short read throws.
    require(offset >= start_ && offset - start_ + size <= size_, "read outside the volume");
    nvrtest::FileDescriptor image = nvrtest::openFile(imagePath_, O_RDONLY);
    std::vector<uint8_t> bytes(size);
    const ssize_t got = ::pread(image.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    require(got == static_cast<ssize_t>(size), "short read of " + imagePath_);
    return bytes;
}

uint64_t Ext2Volume::filePosition(const BlockMap& map, uint64_t position) const {
    // For example, with 1024-byte blocks, position 2500 is byte 452 of map.data[2]. Any position
    // past the mapped blocks throws.
    const uint64_t index = position / blockSize_;
    require(index < map.data.size(), "position beyond the file's blocks");
    return blockOffset(map.data[index]) + position % blockSize_;
}

Inode Ext2Volume::inode(uint32_t number) const {
    require(number >= 1 && number <= inodeCount_, "inode " + std::to_string(number));
    // Inode numbers start at 1. For example, with 2048 inodes per group, inode 2050 is index 1 of
    // group 1.
    const uint32_t group = (number - 1) / inodesPerGroup_;
    const uint64_t index = (number - 1) % inodesPerGroup_;
    Inode inode;
    inode.offset = blockOffset(inodeTable(group)) + index * inodeSize_;
    // Reads only the first 128 bytes, whatever inodeSize_ is. The fields below all lie inside
    // them.
    const std::vector<uint8_t> bytes = read(inode.offset, 128);
    nvr::ByteReader reader(bytes);
    inode.mode = reader.u16le(0);
    // The high 32 bits of the size come from the word at 108 and the low bits from the word at 4.
    inode.size = reader.u32le(4) | (uint64_t{reader.u32le(108)} << 32);
    inode.flags = reader.u32le(32);
    for (int slot = 0; slot < 15; ++slot) inode.blocks[slot] = reader.u32le(40 + 4 * slot);
    return inode;
}

// Follows the direct, single and double indirect pointers (the sample needs no triple ones).
BlockMap Ext2Volume::blockMap(const Inode& inode) const {
    BlockMap map;
    // wanted is the size rounded up to whole blocks. For example, size 3000 at 1 KiB blocks wants
    // 3.
    const uint64_t wanted = (inode.size + blockSize_ - 1) / blockSize_;
    require(wanted <= kPointersLimit, "file too large to map");
    // Skips zero pointers and stops collecting once wanted blocks are held. Later pointers are
    // then ignored.
    auto take = [&](uint32_t block) {
        if (map.data.size() < wanted && block != 0) map.data.push_back(checkedBlock(block));
    };
    // Records the table block itself in map.tables and returns every slot of it, e.g. 256 pointers
    // for a 1 KiB block. When the pointer is zero or the map is already full, it reads nothing and
    // returns an empty list.
    auto table = [&](uint32_t block) {
        std::vector<uint32_t> pointers;
        if (block == 0 || map.data.size() >= wanted) return pointers;
        map.tables.push_back(checkedBlock(block));
        const std::vector<uint8_t> bytes = read(blockOffset(block), blockSize_);
        nvr::ByteReader reader(bytes);
        for (uint32_t slot = 0; slot < blockSize_ / 4; ++slot) pointers.push_back(reader.u32le(4 * slot));
        return pointers;
    };
    for (int slot = 0; slot < 12; ++slot) take(inode.blocks[slot]);
    for (uint32_t pointer : table(inode.blocks[12])) take(pointer);
    // For the double indirect block, each pointer it holds is itself a table, read in turn through
    // the same lambda.
    for (uint32_t single : table(inode.blocks[13]))
        for (uint32_t pointer : table(single)) take(pointer);
    require(inode.blocks[14] == 0, "triple indirect blocks in the sample");
    return map;
}

std::vector<DirectoryEntry> Ext2Volume::entries(uint32_t directoryInode) const {
    const Inode directory = inode(directoryInode);
    require(directory.isDirectory(), "inode " + std::to_string(directoryInode) + " is no directory");
    std::vector<DirectoryEntry> found;
    for (uint32_t block : blockMap(directory).data) {
        const std::vector<uint8_t> bytes = read(blockOffset(block), blockSize_);
        nvr::ByteReader reader(bytes);
        // The walk stops when fewer than 8 bytes remain in the block. Each record must be at least
        // 8 bytes, a multiple of 4, stay inside the block and hold its name, or decoding throws.
        for (uint32_t position = 0; position + 8 <= blockSize_;) {
            DirectoryEntry entry;
            entry.offset = blockOffset(block) + position;
            entry.inode = reader.u32le(position);
            entry.recordLength = reader.u16le(position + 4);
            entry.nameLength = reader.u8(position + 6);
            entry.fileType = reader.u8(position + 7);
            require(entry.recordLength >= 8 && entry.recordLength % 4 == 0 &&
                        position + entry.recordLength <= blockSize_ && entry.nameLength + 8u <= entry.recordLength,
                    "directory entry");
            entry.name = reader.text(position + 8, entry.nameLength);
            // A record with inode 0 is unused and is not returned, but its length still advances
            // the position.
            if (entry.inode != 0) found.push_back(entry);
            position += entry.recordLength;
        }
    }
    return found;
}

std::optional<uint32_t> Ext2Volume::lookup(const std::string& path) const {
    // Resolution starts at inode 2, the root. An empty path or "/" therefore returns the root
    // itself.
    uint32_t current = kRootInode;
    size_t begin = 0;
    while (begin < path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(begin, end - begin);
        begin = end + 1;
        // Empty parts are skipped, so "/data//x" resolves the same as "data/x".
        if (part.empty()) continue;
        std::optional<uint32_t> next;
        for (const DirectoryEntry& entry : entries(current))
            if (entry.name == part) next = entry.inode;
        if (!next) return std::nullopt;
        current = *next;
    }
    return current;
}

DriveLayout readDriveLayout(int number, const std::string& imagePath) {
    DriveLayout drive;
    drive.number = number;
    drive.imagePath = imagePath;
    nvrtest::FileDescriptor image = nvrtest::openFile(imagePath, O_RDONLY);
    // The image size comes from seeking to the end. It must hold at least the boot sector.
    const off_t end = ::lseek(image.get(), 0, SEEK_END);
    require(end >= static_cast<off_t>(kSectorSize), imagePath + " is shorter than a sector");
    drive.size = static_cast<uint64_t>(end);
    std::vector<uint8_t> sector(kSectorSize);
    require(::pread(image.get(), sector.data(), sector.size(), 0) == static_cast<ssize_t>(kSectorSize),
            "cannot read the boot record of " + imagePath);
    nvr::ByteReader reader(sector);
    for (int index = 0; index < 4; ++index) {
        const size_t entry = kBootEntryTable + index * kBootEntrySize;
        // Each 16-byte entry at 446 + 16 * index gives its first sector at +8, its sector count at
        // +12 and its type at +4.
        drive.entries[index] = {reader.u32le(entry + 8), reader.u32le(entry + 12), reader.u8(entry + 4)};
        // Both values are widened to 64 bits before multiplying by 512. An all-zero entry passes
        // this check.
        require(drive.entryStart(index) + drive.entrySize(index) <= drive.size, "entry beyond the drive");
    }
    return drive;
}

}  // namespace hostile
