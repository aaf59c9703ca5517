#include "volume.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/debug.h"

namespace drelmo {

namespace {

// Allocation bounds for tables read from an untrusted superblock: 64 MiB of descriptors covers
// two million groups; a group's inode table of 64 MiB is far beyond what mke2fs makes.
constexpr uint64_t kMaxTableBytes = 64ull << 20;
constexpr uint64_t kMaxDirectoryBytes = 256ull << 20;

// Generations are unique across volumes, so a block map never mistakes a new volume at the address
// of a destroyed one for the volume it read.
uint64_t nextGeneration() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

uint64_t ceilDiv(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// Never below s_blocks_count, so loadGroup refuses it like any block outside the volume.
constexpr uint32_t kUnreadableBlock = UINT32_MAX;

}  // namespace

nvr::Code readSuperblock(platform::Drive& drive, uint32_t firstSector, std::vector<uint8_t>& out) {
    out.assign(kSuperblockSize, 0);
    const uint64_t position = uint64_t{firstSector} * platform::kSectorSize + kSuperblockOffset;
    if (drive.readAt(position, out.data(), out.size()) < 0) {
        platform::debugOut("@@ disk @@移动文件指针失败111!\n");
        return TQHD_E_SEEK;
    }
    if (decodeSuperblock(out).magic != kExt2Magic) return -1;
    return TQHD_OK;
}

Volume::Volume(int entryIndex, uint32_t firstSector)
    : entryIndex_(entryIndex), firstSector_(firstSector), generation_(nextGeneration()) {}

nvr::Result<std::unique_ptr<Volume>> Volume::setUp(platform::Drive& drive, int entryIndex,
                                                   const PartitionEntry& entry) {
    auto volume = std::make_unique<Volume>(entryIndex, entry.firstSector);
    if (entryIndex == kRawAreaEntry) return volume;
    if (readSuperblock(drive, entry.firstSector, volume->superblockBytes_) != TQHD_OK) {
        volume->superblockBytes_.clear();
        return volume;
    }
    volume->superblock_ = decodeSuperblock(volume->superblockBytes_);
    const uint64_t partitionBytes = uint64_t{entry.sectorCount} * platform::kSectorSize;
    if (nvr::Code code = volume->computeGeometry(partitionBytes); code != TQHD_OK) return nvr::fail(code);
    return volume;
}

nvr::Code Volume::computeGeometry(uint64_t partitionBytes) {
    const uint64_t blockSize = superblock_.blockSize();
    if ((blockSize != 1024 && blockSize != 4096) || superblock_.magic != kExt2Magic) return TQHD_E_BADFS;
    if (superblock_.blocksPerGroup == 0) return TQHD_E_PARAM;
    // A superblock ext2 would never write is not followed: its numbers would lead the reader
    // outside the partition or to tables that are not there.
    if (const GeometryFault fault = validateGeometry(superblock_, partitionBytes); fault != GeometryFault::None) {
        platform::debugOut("@@ disk @@分区%d的超级块无效: %s\n", partitionNumber(), describeGeometryFault(fault));
        return TQHD_E_BADFS;
    }
    // Revision 0 stores no inode size; the fixed size is filled in so inode lookups use one field.
    superblock_.inodeSize = static_cast<uint16_t>(superblock_.inodeBytes());
    geometry_ = geometryOf(superblock_);
    blockSize_ = geometry_.blockSize;
    uint64_t groups = geometry_.groups;
    inodeTableBlocks_ = geometry_.inodeTableBlocks;
    descriptorBlocks_ = geometry_.descriptorBlocks;
    // A trailing group too small to hold its own metadata is not a group.
    const uint64_t rest = (uint64_t{superblock_.blocksCount} - superblock_.firstDataBlock) % superblock_.blocksPerGroup;
    if (rest > 0 && rest <= descriptorBlocks_ + inodeTableBlocks_ + 3) groups -= 1;
    groupCount_ = static_cast<uint32_t>(groups);
    return TQHD_OK;
}

// The inode table of a descriptor that ext2 could have written; otherwise a block no lookup
// reads, so the group's inodes are not found while the other groups stay readable.
uint32_t Volume::checkedInodeTable(const GroupDescriptor& descriptor, uint32_t group) const {
    const DescriptorFault fault = validateGroupDescriptor(descriptor, geometry_, group);
    if (fault == DescriptorFault::None) return descriptor.inodeTable;
    platform::debugOut("@@ disk @@分区%d的块组%u描述符无效: %s\n", partitionNumber(), group, describeDescriptorFault(fault));
    return kUnreadableBlock;
}

int64_t Volume::readBytes(platform::Drive& drive, uint64_t offset, void* buffer, size_t count) const {
    const uint64_t start = uint64_t{firstSector_} * platform::kSectorSize;
    return drive.readAt(start + offset, buffer, count);
}

nvr::Code Volume::loadDescriptors(platform::Drive& drive) {
    const uint64_t bytes = descriptorBlocks_ * blockSize_;
    const uint64_t tableBytes = inodeTableBlocks_ * blockSize_;
    const int64_t driveLength = drive.length();
    if (bytes > kMaxTableBytes || tableBytes > kMaxTableBytes) return TQHD_E_NOMEM;
    if (driveLength >= 0 && (bytes > static_cast<uint64_t>(driveLength) || tableBytes > static_cast<uint64_t>(driveLength))) {
        return TQHD_E_READ;  // tables larger than the drive cannot be read
    }
    std::vector<uint8_t> table(bytes);
    const uint64_t offset = (uint64_t{superblock_.firstDataBlock} + 1) * blockSize_;
    if (readBytes(drive, offset, table.data(), table.size()) != static_cast<int64_t>(bytes)) return TQHD_E_READ;
    inodeTables_.resize(groupCount_);
    for (uint32_t group = 0; group < groupCount_; ++group) {
        const auto bytes = std::span<const uint8_t>(table).subspan(group * kGroupDescriptorSize, kGroupDescriptorSize);
        inodeTables_[group] = checkedInodeTable(decodeGroupDescriptor(bytes), group);
    }
    inodeTableBuffer_.assign(tableBytes, 0);
    descriptorsLoaded_ = true;
    return TQHD_OK;
}

nvr::Code Volume::loadGroup(platform::Drive& drive, uint32_t group) {
    if (!descriptorsLoaded_) {
        if (nvr::Code code = loadDescriptors(drive); code != TQHD_OK) return code;
    }
    if (group >= groupCount_) return TQHD_E_NOTFOUND;
    if (groupInBuffer_ == group) return TQHD_OK;
    // A table that failed once is not read whole again: on a failing disk each try can take long.
    if (unreadableTables_.count(group) != 0) return TQHD_E_READ;
    groupInBuffer_ = -1;
    const uint32_t tableBlock = inodeTables_[group];
    if (!blockInRange(tableBlock)) return TQHD_E_SEEK;
    const int64_t got = readBytes(drive, uint64_t{tableBlock} * blockSize_, inodeTableBuffer_.data(),
                                  inodeTableBuffer_.size());
    if (got != static_cast<int64_t>(inodeTableBuffer_.size())) {
        unreadableTables_.insert(group);
        return TQHD_E_READ;
    }
    groupInBuffer_ = group;
    return TQHD_OK;
}

nvr::Result<DirectoryContent> Volume::readDirectoryContent(platform::Drive& drive, const InodeBytes& bytes) {
    const Inode inode = decodeInode(bytes);
    const uint64_t rounded = ceilDiv(inode.size, blockSize_) * blockSize_;
    // A directory larger than its volume or its drive is corrupt; do not allocate for it.
    const int64_t driveLength = drive.length();
    if (rounded > kMaxDirectoryBytes || rounded > uint64_t{superblock_.blocksCount} * blockSize_ ||
        (driveLength >= 0 && rounded > static_cast<uint64_t>(driveLength))) {
        return nvr::fail(TQHD_E_NOMEM);
    }
    auto content = std::make_shared<std::vector<uint8_t>>(rounded, 0);
    FilePosition start;
    BlockMap map;
    // A directory block that cannot be read must not list as an empty stretch of the directory.
    const int32_t got = fileRead(drive, inode, start, map, content->data(), static_cast<uint32_t>(rounded));
    if (got != static_cast<int32_t>(inode.size)) {
        platform::debugOut("# test # directory content cannot be read whole\n");
        return nvr::fail(TQHD_E_READ);
    }
    return DirectoryContent(std::move(content));
}

// The inode's first bytes from its group's inode table. When the whole table cannot be read (one
// bad sector in it), the block that holds the inode is read alone, so the other inodes of the
// group stay readable.
nvr::Result<InodeBytes> Volume::readInodeBytes(platform::Drive& drive, uint32_t group, uint64_t index) {
    const uint64_t offset = index * superblock_.inodeSize;
    InodeBytes bytes{};
    const nvr::Code code = loadGroup(drive, group);
    if (code == TQHD_OK) {
        if (offset + kInodeSize > inodeTableBuffer_.size()) return nvr::fail(TQHD_E_NOTFOUND);
        std::copy_n(inodeTableBuffer_.begin() + static_cast<ptrdiff_t>(offset), kInodeSize, bytes.begin());
        return bytes;
    }
    if (code != TQHD_E_READ || !descriptorsLoaded_ || group >= groupCount_) return nvr::fail(code);
    const uint64_t blockInTable = offset / blockSize_;
    const uint64_t inBlock = offset % blockSize_;
    const uint64_t block = uint64_t{inodeTables_[group]} + blockInTable;
    if (blockInTable >= inodeTableBlocks_ || block >= superblock_.blocksCount || inBlock + kInodeSize > blockSize_)
        return nvr::fail(TQHD_E_NOTFOUND);
    std::vector<uint8_t> one(blockSize_);
    if (readBytes(drive, block * blockSize_, one.data(), one.size()) != static_cast<int64_t>(one.size())) {
        platform::debugOut("# test # the inode's block of the inode table cannot be read\n");
        return nvr::fail(TQHD_E_READ);
    }
    std::copy_n(one.begin() + static_cast<ptrdiff_t>(inBlock), kInodeSize, bytes.begin());
    return bytes;
}

nvr::Result<LookupResult> Volume::readInode(platform::Drive& drive, uint32_t inodeNumber) {
    if (partitionNumber() == kRawAreaEntry + 1) return nvr::fail(TQHD_E_UNAVAILABLE);
    if (!hasFileSystem() || inodeNumber == 0) return nvr::fail(TQHD_E_NOTFOUND);
    if (superblock_.inodesPerGroup == 0) return nvr::fail(TQHD_E_PARAM);
    const uint32_t group = (inodeNumber - 1) / superblock_.inodesPerGroup;
    const uint64_t index = (inodeNumber - 1) % superblock_.inodesPerGroup;
    auto bytes = readInodeBytes(drive, group, index);
    if (!bytes) return nvr::fail(bytes.code());
    LookupResult result;
    result.bytes = *bytes;
    result.blockSize = blockSize_;
    result.inodeCount = superblock_.inodesCount;
    const Inode inode = decodeInode(result.bytes);
    if (inode.isDirectory() && inode.size != 0) {
        auto content = readDirectoryContent(drive, result.bytes);
        if (!content) return nvr::fail(content.code());
        result.content = std::move(*content);
    }
    return result;
}

nvr::Result<LookupResult> Volume::lookup(platform::Drive& drive, uint32_t inodeNumber) {
    if (const InodeCache::Entry* found = cache_.find(inodeNumber)) {
        return LookupResult{found->bytes, found->content, blockSize_, superblock_.inodesCount};
    }
    auto result = readInode(drive, inodeNumber);
    if (!result) return result;
    cache_.insert(inodeNumber, InodeCache::Entry{result->bytes, result->content});
    return result;
}

void Volume::clearCache() {
    cache_.clear();
    unreadableTables_.clear();
    generation_ = nextGeneration();
    groupInBuffer_ = -1;
}

void Volume::release() {
    clearCache();
    inodeTables_.clear();
    inodeTables_.shrink_to_fit();
    inodeTableBuffer_.clear();
    inodeTableBuffer_.shrink_to_fit();
    descriptorsLoaded_ = false;
}

}  // namespace drelmo
