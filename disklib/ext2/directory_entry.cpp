/*
 * Reads and writes single ext2 directory entries at a byte offset of a buffer: an 8-byte
 * little-endian header (inode, record length, name length, file type) followed by the name. A
 * separate step checks a decoded entry against the record rules. Decoding checks only that the
 * bytes exist; validateDirectoryEntry decides whether the entry's numbers may be used to walk on
 * to the next record.
 */
#include "ext2/directory_entry.h"

#include "nvr/byte_reader.h"

namespace drelmo {

bool decodeDirectoryEntry(std::span<const uint8_t> content, size_t offset, DirectoryEntry& entry) {
    // The first test keeps the subtraction from wrapping when `offset` lies past the end.
    if (offset > content.size() || content.size() - offset < kDirectoryEntryHeaderSize) return false;
    nvr::ByteReader reader(content);
    entry.inode = reader.u32le(offset);
    entry.recordLength = reader.u16le(offset + 4);
    entry.nameLength = reader.u8(offset + 6);
    entry.fileType = reader.u8(offset + 7);
    // For example, 20 bytes of content at offset 8 leave 4 bytes after the header, so a name
    // length of 5 fails.
    if (content.size() - offset - kDirectoryEntryHeaderSize < entry.nameLength) return false;
    entry.name.assign(entry.nameLength, '\0');
    reader.copy(offset + kDirectoryEntryHeaderSize, entry.name.data(), entry.nameLength);
    return true;
}

bool encodeDirectoryEntry(const DirectoryEntry& entry, std::span<uint8_t> bytes, size_t offset) {
    nvr::ByteWriter writer(bytes);
    writer.u32le(offset, entry.inode);
    writer.u16le(offset + 4, entry.recordLength);
    writer.u8(offset + 6, static_cast<uint8_t>(entry.name.size()));
    writer.u8(offset + 7, entry.fileType);
    writer.copy(offset + kDirectoryEntryHeaderSize, entry.name.data(), entry.name.size());
    // Also false when the name is longer than 255 bytes, since the one-byte length field cannot
    // hold it.
    return writer.ok() && entry.name.size() <= UINT8_MAX;
}

EntryFault validateDirectoryEntry(const DirectoryEntry& entry, uint64_t offset, uint32_t blockSize) {
    if (entry.recordLength < kMinimumRecordLength) return EntryFault::RecordTooShort;
    if (entry.recordLength % 4 != 0) return EntryFault::RecordNotAligned;
    // For example, with 1024-byte blocks and offset 2040: 1016 + 12 = 1028 passes the block's end.
    // A zero block size is refused before the modulo.
    if (blockSize == 0 || offset % blockSize + entry.recordLength > blockSize) return EntryFault::CrossesBlock;
    if (entry.inode != 0 && entry.nameLength == 0) return EntryFault::EmptyName;
    if (uint32_t{entry.nameLength} + kDirectoryEntryHeaderSize > entry.recordLength) return EntryFault::NameBeyondRecord;
    return EntryFault::None;
}

const char* describeEntryFault(EntryFault fault) {
    switch (fault) {
        case EntryFault::None: return "valid";
        case EntryFault::RecordTooShort: return "record length below 12";
        case EntryFault::RecordNotAligned: return "record length not a multiple of 4";
        case EntryFault::CrossesBlock: return "record crosses a block boundary";
        case EntryFault::EmptyName: return "entry in use without a name";
        case EntryFault::NameBeyondRecord: return "name reaches beyond the record";
    }
    return "unknown";
}

}  // namespace drelmo
