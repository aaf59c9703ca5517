// Cases on what volume /1/0/ keeps per file: inodes (sizes, modes, block tables that point
// outside or loop), directory entries (lengths, names, inode numbers) and the ".nvr" index files.
#include "hostile_case.h"

#include <nvr/byte_reader.h>

#include <stdexcept>

namespace hostile {
namespace {

constexpr uint32_t kAll = 0xFFFFFFFF;
// Four bytes with this value mark the start of a block record inside an index file.
constexpr uint32_t kBlockMagic = 0x97653488;
// Byte offset of the ext2 inode's block table: twelve 4-byte direct slots, then the single, double
// and triple indirect slots at +48, +52 and +56.
constexpr uint64_t kBlockSlot = 40;
// Byte offset of the high 32 bits of the inode's size; the low 32 bits are at offset 4.
constexpr uint64_t kSizeHigh = 108;
// Prefix that turns paths on volume 0 of drive 1 into the scopes and focuses a case carries.
const std::string kVolume = "/1/0/";
const std::string kFirstIndex = "record/ch1-20260311-080000.nvr";
const std::string kSecondIndex = "record/ch2-20260311-080000.nvr";
const std::string kFourthIndex = "record/ch4-20260311-080000.nvr";

// Same as the drive cases' helper but with `focus`, which is empty by default. The returned
// reference holds only until the next case is appended.
Case& add(std::vector<Case>& cases, std::string name, std::string description, std::vector<std::string> scope,
          std::vector<std::string> focus = {}) {
    Case added;
    added.name = std::move(name);
    added.description = std::move(description);
    added.scope = std::move(scope);
    added.focus = std::move(focus);
    cases.push_back(std::move(added));
    return cases.back();
}

// Resolves a path relative to /1/0/'s root, where '' is the root itself. A path the sample lacks
// throws, so case generation stops.
Inode inodeAt(const Ext2Volume& volume, const std::string& path) {
    const auto number = volume.lookup(path);
    if (!number) throw std::runtime_error("sample layout: no " + path);
    return volume.inode(*number);
}

// Returns the first entry of `directory` whose name matches exactly, and throws when the directory
// or the name is absent. The entry's `offset` is the drive offset its fields are edited at.
DirectoryEntry entryOf(const Ext2Volume& volume, const std::string& directory, const std::string& name) {
    const auto number = volume.lookup(directory);
    if (!number) throw std::runtime_error("sample layout: no directory " + directory);
    for (const DirectoryEntry& entry : volume.entries(*number))
        if (entry.name == name) return entry;
    throw std::runtime_error("sample layout: no entry " + name + " in " + directory);
}

// File positions of the block records of an index file (skipping garbage between records).
std::vector<uint64_t> recordPositions(const std::vector<uint8_t>& content) {
    std::vector<uint64_t> positions;
    nvr::ByteReader reader(content);
    // Scanning starts after a 32-byte header and moves one byte at a time until the magic turns
    // up. A found record spans 32 fixed bytes plus the 16-bit extension length at its byte 30, so
    // a length of 40 resumes the scan 72 bytes later. A record whose 32 fixed bytes would pass the
    // end is not counted.
    for (uint64_t position = 32; position + 32 <= content.size();) {
        if (reader.u32le(position) != kBlockMagic) {
            ++position;
            continue;
        }
        positions.push_back(position);
        position += 32 + reader.u16le(position + 30);
    }
    return positions;
}

// An index file's inode, its block map, and the positions of its records within the file's
// content, not on the drive.
struct IndexFile {
    Inode inode;
    BlockMap map;
    std::vector<uint64_t> records;
};

// Concatenates the file's data blocks in map order, then cuts the result to the inode's size so
// the last block's tail is not scanned. A file without records throws, because the index cases
// edit its first record.
IndexFile indexFile(const Ext2Volume& volume, const std::string& path) {
    IndexFile file{inodeAt(volume, path), {}, {}};
    file.map = volume.blockMap(file.inode);
    std::vector<uint8_t> content;
    for (uint32_t block : file.map.data) {
        const std::vector<uint8_t> bytes = volume.read(volume.blockOffset(block), volume.blockSize());
        content.insert(content.end(), bytes.begin(), bytes.end());
    }
    content.resize(file.inode.size);
    file.records = recordPositions(content);
    if (file.records.empty()) throw std::runtime_error("sample layout: no records in " + path);
    return file;
}

void addPatternFileCases(const Sample& sample, std::vector<Case>& cases) {
    const Ext2Volume& volume = sample.main;
    const std::string path = "data/pattern-2m.bin";
    const Inode file = inodeAt(volume, path);
    const BlockMap map = volume.blockMap(file);
    // The cases below edit both the single and the double indirect table, so both must exist.
    if (map.tables.size() < 2) throw std::runtime_error("sample layout: pattern-2m.bin has no double indirect tables");
    // Slots 12 and 13 of the block table hold the single and double indirect block numbers.
    const uint32_t single = file.blocks[12];
    const uint32_t twice = file.blocks[13];
    const std::vector<std::string> scope = {kVolume + "data/"};
    const std::vector<std::string> focus = {kVolume + path};
    auto added = [&](std::string name, std::string description) -> Case& {
        return add(cases, std::move(name), path + ": " + std::move(description), scope, focus);
    };
    // The low word at 4 and the high word at kSizeHigh both become all ones.
    added("inode.size-max", "size 2^64-1 (low and high words all ones)").u32(1, file.offset + 4, kAll).u32(1, file.offset + kSizeHigh, kAll);
    added("inode.size-high-one", "size high word 1 (4 GiB more, all holes)").u32(1, file.offset + kSizeHigh, 1);
    added("inode.size-sign-bit", "size 2^63 + 5").u32(1, file.offset + 4, 5).u32(1, file.offset + kSizeHigh, 0x80000000);
    added("inode.single-indirect-max", "single indirect block 2^32-1").u32(1, file.offset + kBlockSlot + 48, kAll);
    added("inode.single-indirect-zero", "single indirect block 0 (a hole of 256 blocks)").u32(1, file.offset + kBlockSlot + 48, 0);
    // Table entries are 4 bytes, so entry 5 sits at byte 20. blockCount + 7 is eight past the
    // volume's last valid block.
    added("inode.indirect-entry-beyond", "entry 5 of the single indirect table points past the volume")
        .u32(1, volume.blockOffset(single) + 20, volume.blockCount() + 7);
    added("inode.indirect-entry-max", "entry 0 of the single indirect table is 2^32-1").u32(1, volume.blockOffset(single), kAll);
    // The table names its own block, so that block is also taken as the file's first data block
    // reached through it.
    added("inode.indirect-self", "the single indirect table's entry 0 points at the table itself")
        .u32(1, volume.blockOffset(single), single);
    // Entry 0 of the double indirect table names the table itself, so it is read again as a single
    // indirect table.
    added("inode.double-indirect-loop", "the double indirect table's entry 0 points at the table itself")
        .u32(1, volume.blockOffset(twice), twice);
    added("inode.double-indirect-max", "double indirect block 2^32-1").u32(1, file.offset + kBlockSlot + 52, kAll);
    // With 1 KiB blocks, direct, single and double indirect blocks cover 12 + 256 + 65536 blocks,
    // about 64 MiB. A 1 GiB size therefore brings the triple slot into use. Here that slot names
    // the double indirect table, which is then read one level deeper.
    added("inode.triple-indirect-loop", "size 1 GiB and the triple indirect slot names the double indirect table")
        .u32(1, file.offset + 4, 0x40000000)
        .u32(1, file.offset + kBlockSlot + 56, twice);
    added("inode.triple-indirect-max", "size 1 GiB and triple indirect block 2^32-1")
        .u32(1, file.offset + 4, 0x40000000)
        .u32(1, file.offset + kBlockSlot + 56, kAll);
    // Direct slot 3 is at byte 12. blockCount is the first number past the last valid block.
    added("inode.direct-beyond", "direct block 3 points past the volume").u32(1, file.offset + kBlockSlot + 12, volume.blockCount());
    added("inode.direct-on-superblock", "direct block 0 is block 1 (the superblock)").u32(1, file.offset + kBlockSlot, 1);
    // Byte 32 is the inode's flags word. The value sets only the extents bit, while the block
    // table stays as it was.
    added("inode.extents-flag", "extents flag set on a file with a block table").u32(1, file.offset + 32, 0x80000);
}

// Mode values follow POSIX: the top four bits give the type (0x8 regular, 0x4 directory, 0xA
// symbolic link, 0x1 FIFO) and the rest the permissions. For example, 0x81A4 is a regular file
// with 0644.
void addModeCases(const Sample& sample, std::vector<Case>& cases) {
    const Ext2Volume& volume = sample.main;
    const Inode root = inodeAt(volume, "");
    const Inode readme = inodeAt(volume, "README.txt");
    const Inode docs = inodeAt(volume, "docs");
    const Inode many = inodeAt(volume, "many");
    const std::vector<std::string> whole = {"/1/"};
    const std::vector<std::string> readmeFocus = {kVolume + "README.txt"};
    add(cases, "inode.root-is-file", "root inode mode: regular file", whole).u16(1, root.offset, 0x81A4);
    add(cases, "inode.root-mode-zero", "root inode mode 0", whole).u16(1, root.offset, 0);
    add(cases, "inode.root-size-zero", "root inode size 0", whole).u32(1, root.offset + 4, 0);
    add(cases, "inode.root-size-max", "root inode size 2^32-1 (blocks beyond the first are holes)", whole).u32(1, root.offset + 4, kAll);
    add(cases, "inode.root-size-odd", "root inode size 1000 (not whole blocks)", whole).u32(1, root.offset + 4, 1000);
    add(cases, "inode.root-block-zero", "root inode block 0 is a hole", whole).u32(1, root.offset + kBlockSlot, 0);
    add(cases, "inode.root-block-max", "root inode block 0 is 2^32-1", whole).u32(1, root.offset + kBlockSlot, kAll);
    add(cases, "inode.root-block-just-beyond", "root inode block 0 is the volume's block count", whole)
        .u32(1, root.offset + kBlockSlot, volume.blockCount());
    // Zeroes 128 bytes from the inode's offset, the same span the README zero and all-ones cases
    // cover.
    add(cases, "inode.root-zeroed", "root inode all zero", whole).fill(1, root.offset, 128, 0);
    // 0x7FFFFFFF is the largest size that stays positive as a signed 32-bit value.
    add(cases, "inode.directory-size-2gib", "many/ size 2^31-1 (holes after its 8 blocks)", {kVolume + "many/"})
        .u32(1, many.offset + 4, 0x7FFFFFFF);
    // kBlockSlot + 12 is direct slot 3.
    add(cases, "inode.directory-hole", "many/ block 3 is a hole", {kVolume + "many/"}).u32(1, many.offset + kBlockSlot + 12, 0);
    add(cases, "inode.directory-is-file", "docs/ inode mode: regular file", {kVolume}).u16(1, docs.offset, 0x81A4);
    // README edits point `focus` at the file while the scope stays at the volume root.
    add(cases, "inode.file-is-directory", "README.txt inode mode: directory", {kVolume}, readmeFocus).u16(1, readme.offset, 0x41ED);
    add(cases, "inode.file-is-symlink", "README.txt inode mode: symbolic link", {kVolume}, readmeFocus).u16(1, readme.offset, 0xA1FF);
    add(cases, "inode.file-is-fifo", "README.txt inode mode: FIFO", {kVolume}, readmeFocus).u16(1, readme.offset, 0x11A4);
    add(cases, "inode.file-size-beyond-blocks", "README.txt size 100000 with one block", {kVolume}, readmeFocus)
        .u32(1, readme.offset + 4, 100000);
    add(cases, "inode.file-zeroed", "README.txt inode all zero", {kVolume}, readmeFocus).fill(1, readme.offset, 128, 0);
    add(cases, "inode.file-all-ones", "README.txt inode all 0xFF", {kVolume}, readmeFocus).fill(1, readme.offset, 128, 0xFF);
}

}  // namespace

// Pattern-file cases are appended before the mode cases, which fixes their order in `cases`.
void addInodeCases(const Sample& sample, std::vector<Case>& cases) {
    addPatternFileCases(sample, cases);
    addModeCases(sample, cases);
}

void addDirectoryCases(const Sample& sample, std::vector<Case>& cases) {
    const Ext2Volume& volume = sample.main;
    const uint32_t blockSize = volume.blockSize();
    // A directory entry holds a 4-byte inode number, a 16-bit rec_len at +4, an 8-bit name_len at
    // +6, a file type byte at +7 and the name from +8. Every edit below uses these offsets.
    const DirectoryEntry dot = entryOf(volume, "", ".");
    const DirectoryEntry readme = entryOf(volume, "", "README.txt");
    const DirectoryEntry data = entryOf(volume, "", "data");
    const DirectoryEntry docs = entryOf(volume, "", "docs");
    const DirectoryEntry record = entryOf(volume, "", "record");
    const DirectoryEntry empty = entryOf(volume, "data", "empty");
    const std::vector<std::string> root = {kVolume};
    const std::vector<std::string> whole = {"/1/"};
    add(cases, "entry.rec-len-zero", "root directory: README.txt's rec_len 0", root).u16(1, readme.offset + 4, 0);
    add(cases, "entry.rec-len-zero-first", "root directory: '.' rec_len 0", whole).u16(1, dot.offset + 4, 0);
    add(cases, "entry.rec-len-8", "root directory: data's rec_len 8 (its name runs into the next entry)", whole).u16(1, data.offset + 4, 8);
    add(cases, "entry.rec-len-odd", "root directory: data's rec_len 13 (not a multiple of 4)", whole).u16(1, data.offset + 4, 13);
    // rec_len grows by one whole block, so the record ends a full block later than it did.
    add(cases, "entry.rec-len-crossing", "root directory: record's rec_len reaches a block past the end", whole)
        .u16(1, record.offset + 4, static_cast<uint16_t>(record.recordLength + blockSize));
    add(cases, "entry.rec-len-max", "root directory: docs' rec_len 0xFFFF", whole).u16(1, docs.offset + 4, 0xFFFF);
    add(cases, "entry.name-len-max", "root directory: README.txt's name_len 255 (past its record and block)", root)
        .u8(1, readme.offset + 6, 255);
    add(cases, "entry.name-len-crossing", "root directory: record's name_len 255 at the block's end", whole)
        .u8(1, record.offset + 6, 255);
    add(cases, "entry.name-len-zero", "root directory: docs' name_len 0", whole).u8(1, docs.offset + 6, 0);
    // Byte +9 is the name's second character.
    add(cases, "entry.name-slash", "root directory: docs is called 'd/cs'", whole).u8(1, docs.offset + 9, '/');
    add(cases, "entry.name-control", "root directory: docs is called 'd\\ncs'", whole).u8(1, docs.offset + 9, '\n');
    add(cases, "entry.inode-zero", "root directory: docs' inode 0", whole).u32(1, docs.offset, 0);
    add(cases, "entry.inode-max", "root directory: docs' inode 2^32-1", whole).u32(1, docs.offset, kAll);
    // Valid inode numbers run from 1 to inodeCount, so this is one past the last.
    add(cases, "entry.inode-beyond", "root directory: docs' inode = inode count + 1", whole)
        .u32(1, docs.offset, volume.inodeCount() + 1);
    add(cases, "entry.inode-bad-blocks", "root directory: docs' inode 1 (the bad blocks inode)", whole).u32(1, docs.offset, 1);
    // Inode 2 is ext2's root directory, so data/ leads back to the root.
    add(cases, "entry.loop-to-root", "root directory: data's inode 2 (data/ is the root again)", whole).u32(1, data.offset, 2);
    // data/empty takes data/'s own inode number, so each level lists the same directory again.
    add(cases, "entry.loop-to-parent", "data/empty's inode is data/ (endless nesting)", {kVolume + "data/"})
        .u32(1, empty.offset, data.inode);
    // File type 2 is ext2's directory type, while the inode's mode still says regular file.
    add(cases, "entry.type-lies", "root directory: README.txt's file type says directory", root, {kVolume + "README.txt"})
        .u8(1, readme.offset + 7, 2);
    const Inode many = inodeAt(volume, "many");
    const BlockMap manyBlocks = volume.blockMap(many);
    // Fifth data block of many/. at() throws std::out_of_range if many/ has fewer than five, which
    // stops generation.
    const uint64_t fifthBlock = volume.blockOffset(manyBlocks.data.at(4));
    add(cases, "entry.many-rec-len-zero", "many/: first entry of block 4 has rec_len 0", {kVolume + "many/"})
        .u16(1, fifthBlock + 4, 0);
    add(cases, "entry.many-block-zeroed", "many/: block 4 all zero (rec_len 0, inode 0)", {kVolume + "many/"})
        .fill(1, fifthBlock, blockSize, 0);
    add(cases, "entry.many-block-ones", "many/: block 4 all 0xFF", {kVolume + "many/"}).fill(1, fifthBlock, blockSize, 0xFF);
    const DirectoryEntry second = entryOf(volume, "record", "ch2-20260311-080000.nvr");
    // Eight bytes hold only the entry's fixed fields and leave no room for its name.
    add(cases, "entry.record-rec-len-8", "record/: ch2's rec_len 8", {kVolume + "record/"})
        .u16(1, second.offset + 4, 8)
        .allRecordings = true;
    // Looked up in /2/2/, the volume with 4 KiB blocks, and edited on drive 2. 0xFFFC is a
    // multiple of 4 yet runs far past a 4096-byte block.
    const DirectoryEntry logs = entryOf(sample.wideBlocks, "", "logs");
    add(cases, "entry.wide-rec-len-crossing", "/2/2/ (4 KiB blocks) root: logs' rec_len 0xFFFC", {"/2/"})
        .u16(2, logs.offset + 4, 0xFFFC);
    add(cases, "entry.wide-rec-len-zero", "/2/2/ root: logs' rec_len 0", {"/2/"}).u16(2, logs.offset + 4, 0);
}

void addIndexFileCases(const Sample& sample, std::vector<Case>& cases) {
    const Ext2Volume& volume = sample.main;
    const IndexFile first = indexFile(volume, kFirstIndex);
    const IndexFile second = indexFile(volume, kSecondIndex);
    const IndexFile fourth = indexFile(volume, kFourthIndex);
    const std::vector<std::string> scope = {kVolume + "record/"};
    // Maps a position in the file's content to its drive offset through the block map, so edits
    // land in the right block even when blocks are not contiguous.
    auto at = [&](const IndexFile& file, uint64_t position) { return volume.filePosition(file.map, position); };
    auto added = [&](std::string name, const std::string& path, std::string description) -> Case& {
        Case& indexCase = add(cases, std::move(name), path + ": " + std::move(description), scope, {kVolume + path});
        indexCase.allRecordings = true;
        return indexCase;
    };
    // File position of ch1's first record. Its fields sit at fixed offsets: +8 unit, +12 block
    // offset, +16 key offset, +29 mode, +30 extension length, +32 frame count, and +36 the first
    // frame.
    const uint64_t record = first.records.front();
    // Rewrites header bytes 4 to 9 and sets byte 10 to 255.
    added("index.times-invalid", kFirstIndex, "begin month 13, day 0, hour 99; end year 255")
        .put(1, at(first, 4), {26, 13, 0, 99, 61, 61})
        .u8(1, at(first, 10), 255);
    added("index.unit-max", kFirstIndex, "first record's unit 2^32-1").u32(1, at(first, record + 8), kAll);
    added("index.unit-beyond-area", kFirstIndex, "first record's unit 0x7FFFFFFF").u32(1, at(first, record + 8), 0x7FFFFFFF);
    added("index.block-offset-max", kFirstIndex, "first record's block offset 2^32-1").u32(1, at(first, record + 12), kAll);
    added("index.block-offset-over-unit", kFirstIndex, "first record's block offset 65537").u32(1, at(first, record + 12), 65537);
    // The reference is used before any further case is appended, so the loop can add one write per
    // record to it.
    Case& zero = added("index.block-offset-zero", kFirstIndex, "every record's block offset 0");
    for (uint64_t position : first.records) zero.u32(1, at(first, position + 12), 0);
    added("index.extension-max", kFirstIndex, "first record's extension length 0xFFFF").u16(1, at(first, record + 30), 0xFFFF);
    added("index.frame-count-max", kFirstIndex, "first record's frame count 2^32-1").u32(1, at(first, record + 32), kAll);
    added("index.frame-count-65", kFirstIndex, "first record's frame count 65").u32(1, at(first, record + 32), 65);
    added("index.mode-unknown", kFirstIndex, "first record's extension mode 7").u8(1, at(first, record + 29), 7);
    added("index.frame-offset-max", kFirstIndex, "first frame's unit offset 0xFFFF").u16(1, at(first, record + 36 + 4), 0xFFFF);
    const uint64_t keyed = second.records.front();
    added("index.key-offset-max", kSecondIndex, "first record's key offset 2^32-1").u32(1, at(second, keyed + 16), kAll);
    // Every ch2 record gets the same unit number, 60.
    Case& shared = added("index.units-shared", kSecondIndex, "every record names unit 60 (ch1's first unit)");
    for (uint64_t position : second.records) shared.u32(1, at(second, position + 8), 60);
    // Clearing each record's magic leaves nothing for a scan like recordPositions to find, while
    // the 32-byte header stays intact.
    Case& unmarked = added("index.no-records", kFourthIndex, "every record's magic cleared");
    for (uint64_t position : fourth.records) unmarked.u32(1, at(fourth, position), 0);
    // These size cases write only the low word at offset 4 and leave the high word at kSizeHigh as
    // it was. For example, 0xC0000000 is 3 GiB and 0xFFFFFFF0 is 16 bytes under 4 GiB.
    added("index.size-3gib", kFirstIndex, "index file size 3 GiB (holes after its blocks)").u32(1, first.inode.offset + 4, 0xC0000000);
    added("index.size-2gib", kFirstIndex, "index file size 2 GiB").u32(1, first.inode.offset + 4, 0x80000000);
    added("index.size-4gib", kFirstIndex, "index file size 4 GiB - 16").u32(1, first.inode.offset + 4, 0xFFFFFFF0);
    added("index.size-1mib", kFirstIndex, "index file size 1 MiB (holes after its blocks)").u32(1, first.inode.offset + 4, 1 << 20);
    added("index.size-zero", kFourthIndex, "index file size 0").u32(1, fourth.inode.offset + 4, 0);
    // 20 is less than the 32 bytes the record scan skips as header.
    added("index.size-short", kFourthIndex, "index file size 20 (shorter than its header)").u32(1, fourth.inode.offset + 4, 20);
    // Setting slot 0 to 0 makes the file's first block a hole.
    added("index.first-block-hole", kFirstIndex, "index file block 0 is a hole").u32(1, first.inode.offset + kBlockSlot, 0);
    // kBlockSlot + 4 is direct slot 1. blockCount + 3 is four past the volume's last valid block.
    added("index.block-beyond", kFirstIndex, "index file block 1 points past the volume")
        .u32(1, first.inode.offset + kBlockSlot + 4, volume.blockCount() + 3);
}

}  // namespace hostile
