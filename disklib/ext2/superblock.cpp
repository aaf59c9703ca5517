/*
 * Maps the ext2 superblock's bytes to the Superblock struct and back. decodeSuperblock reads each
 * kept field at its fixed little-endian offset, and encodeSuperblock writes the same fields at the
 * same offsets and widths, so the two lists must change together or a round trip would move or
 * drop a field. Offsets not listed, such as 28, 36 and 60, are neither read nor written.
 */
#include "ext2/superblock.h"

#include "nvr/byte_reader.h"

namespace drelmo {

Superblock decodeSuperblock(std::span<const uint8_t> bytes) {
    nvr::ByteReader reader(bytes);
    Superblock superblock;
    superblock.inodesCount = reader.u32le(0);
    superblock.blocksCount = reader.u32le(4);
    superblock.reservedBlocksCount = reader.u32le(8);
    superblock.freeBlocksCount = reader.u32le(12);
    superblock.freeInodesCount = reader.u32le(16);
    superblock.firstDataBlock = reader.u32le(20);
    // Kept raw: blockSize() shifts 1024 by it, so 0 gives 1024-byte blocks and 2 gives 4096.
    superblock.logBlockSize = reader.u32le(24);
    superblock.blocksPerGroup = reader.u32le(32);
    superblock.inodesPerGroup = reader.u32le(40);
    superblock.mountTime = reader.u32le(44);
    superblock.writeTime = reader.u32le(48);
    superblock.mountCount = reader.u16le(52);
    // The magic is decoded without being compared to kExt2Magic, so callers decide whether the
    // bytes hold a superblock.
    superblock.magic = reader.u16le(56);
    superblock.state = reader.u16le(58);
    superblock.lastCheck = reader.u32le(64);
    superblock.revision = reader.u32le(76);
    superblock.firstInode = reader.u32le(84);
    superblock.inodeSize = reader.u16le(88);
    superblock.blockGroupNumber = reader.u16le(90);
    superblock.featureCompat = reader.u32le(92);
    superblock.featureIncompat = reader.u32le(96);
    superblock.featureReadOnlyCompat = reader.u32le(100);
    // reservedGdtBlocks is 16 bits at 206, well past the others; the last field, lastOrphan at
    // 232, ends at 236, inside kSuperblockSize.
    superblock.reservedGdtBlocks = reader.u16le(206);
    superblock.lastOrphan = reader.u32le(232);
    return superblock;
}

void encodeSuperblock(const Superblock& superblock, std::span<uint8_t> bytes) {
    nvr::ByteWriter writer(bytes);
    writer.u32le(0, superblock.inodesCount);
    writer.u32le(4, superblock.blocksCount);
    writer.u32le(8, superblock.reservedBlocksCount);
    writer.u32le(12, superblock.freeBlocksCount);
    writer.u32le(16, superblock.freeInodesCount);
    writer.u32le(20, superblock.firstDataBlock);
    writer.u32le(24, superblock.logBlockSize);
    writer.u32le(32, superblock.blocksPerGroup);
    writer.u32le(40, superblock.inodesPerGroup);
    writer.u32le(44, superblock.mountTime);
    writer.u32le(48, superblock.writeTime);
    writer.u16le(52, superblock.mountCount);
    writer.u16le(56, superblock.magic);
    writer.u16le(58, superblock.state);
    writer.u32le(64, superblock.lastCheck);
    writer.u32le(76, superblock.revision);
    writer.u32le(84, superblock.firstInode);
    writer.u16le(88, superblock.inodeSize);
    writer.u16le(90, superblock.blockGroupNumber);
    writer.u32le(92, superblock.featureCompat);
    writer.u32le(96, superblock.featureIncompat);
    writer.u32le(100, superblock.featureReadOnlyCompat);
    writer.u16le(206, superblock.reservedGdtBlocks);
    writer.u32le(232, superblock.lastOrphan);
}

}  // namespace drelmo
