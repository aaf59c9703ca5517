/*
 * Converts between the first 128 bytes of an on-disk ext2 inode and the Inode struct: decodeInode
 * reads each field at its fixed little-endian offset, and encodeInode writes the same fields at
 * the same offsets, so the two lists must stay in step.
 */
#include "ext2/inode.h"

#include "nvr/byte_reader.h"

namespace drelmo {

Inode decodeInode(std::span<const uint8_t> bytes) {
    nvr::ByteReader reader(bytes);
    Inode inode;
    inode.mode = reader.u16le(0);
    inode.userId = reader.u16le(2);
    inode.size = reader.u32le(4);
    inode.accessTime = reader.u32le(8);
    inode.changeTime = reader.u32le(12);
    inode.modifyTime = reader.u32le(16);
    inode.deleteTime = reader.u32le(20);
    inode.groupId = reader.u16le(24);
    inode.linksCount = reader.u16le(26);
    inode.sectors = reader.u32le(28);
    inode.flags = reader.u32le(32);
    // The 15 block pointers sit 4 bytes apart from offset 40, so index 14, the triple-indirect
    // pointer, is read at 40 + 56 = 96 and ends at 100, before fileAcl at 104.
    for (size_t index = 0; index < inode.block.size(); ++index) inode.block[index] = reader.u32le(40 + 4 * index);
    inode.fileAcl = reader.u32le(104);
    inode.sizeHigh = reader.u32le(108);
    return inode;
}

void encodeInode(const Inode& inode, std::span<uint8_t> bytes) {
    nvr::ByteWriter writer(bytes);
    writer.u16le(0, inode.mode);
    writer.u16le(2, inode.userId);
    writer.u32le(4, inode.size);
    writer.u32le(8, inode.accessTime);
    writer.u32le(12, inode.changeTime);
    writer.u32le(16, inode.modifyTime);
    writer.u32le(20, inode.deleteTime);
    writer.u16le(24, inode.groupId);
    writer.u16le(26, inode.linksCount);
    writer.u32le(28, inode.sectors);
    writer.u32le(32, inode.flags);
    for (size_t index = 0; index < inode.block.size(); ++index) writer.u32le(40 + 4 * index, inode.block[index]);
    writer.u32le(104, inode.fileAcl);
    writer.u32le(108, inode.sizeHigh);
}

}  // namespace drelmo
