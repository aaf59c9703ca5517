// One ext2 directory entry, and the rules every entry ext2 writes keeps.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace drelmo {

constexpr size_t kDirectoryEntryHeaderSize = 8;
constexpr uint16_t kMinimumRecordLength = 12;  // a header and a name of up to 4 bytes
constexpr uint8_t kDirectoryFileType = 2;

struct DirectoryEntry {
    uint32_t inode = 0;         // offset 0 (0: an unused entry)
    uint16_t recordLength = 0;  // offset 4
    uint8_t nameLength = 0;     // offset 6
    uint8_t fileType = 0;       // offset 7 (2 = directory, with the filetype feature)
    std::string name;           // offset 8, nameLength bytes

    bool operator==(const DirectoryEntry&) const = default;
};

static_assert(kDirectoryEntryHeaderSize == 7 + 1, "the name follows the one-byte file type");

// Decodes the entry at `offset`; false when its header or name would reach beyond `content`.
bool decodeDirectoryEntry(std::span<const uint8_t> content, size_t offset, DirectoryEntry& entry);
// Writes the header (name length taken from the name) and the name at `offset`; false when they
// do not fit `bytes`.
bool encodeDirectoryEntry(const DirectoryEntry& entry, std::span<uint8_t> bytes, size_t offset);

enum class EntryFault {
    None,
    RecordTooShort,      // rec_len below 12 (0 would never move on)
    RecordNotAligned,    // rec_len not a multiple of 4
    CrossesBlock,        // the record reaches into the next block
    EmptyName,           // an entry in use without a name
    NameBeyondRecord,    // name_len + 8 beyond rec_len
};

// Checks an entry decoded at byte `offset` of a directory with `blockSize`-byte blocks. An unused
// entry (inode 0) may have an empty name: ext2 writes such entries to fill empty blocks.
EntryFault validateDirectoryEntry(const DirectoryEntry& entry, uint64_t offset, uint32_t blockSize);
const char* describeEntryFault(EntryFault fault);

}  // namespace drelmo
