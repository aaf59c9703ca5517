// Cases on the drive-wide structures: boot records, images cut short, ext2 superblocks and group
// descriptors, the raw area's superblock copies, odd entries in the device directory.
#include "hostile_case.h"

namespace hostile {
namespace {

// Every bit set: the largest value a 32-bit field can hold. Descriptions print it in decimal as
// 4294967295.
constexpr uint32_t kAll = 0xFFFFFFFF;

// Appends a fresh case and returns a reference to the element stored in the vector, so edits can
// be chained onto it. The reference holds only until the next push into `cases`, because a
// reallocation moves the elements.
Case& add(std::vector<Case>& cases, std::string name, std::string description, std::vector<std::string> scope) {
    Case added;
    added.name = std::move(name);
    added.description = std::move(description);
    added.scope = std::move(scope);
    cases.push_back(std::move(added));
    return cases.back();
}

// Byte offset on the drive of one field of a boot record entry. For example, entry 1's sector
// count is at kBootEntryTable + kBootEntrySize + 12.
uint64_t entryField(int index, uint64_t field) { return kBootEntryTable + index * kBootEntrySize + field; }

}  // namespace

void addBootRecordCases(const Sample& sample, std::vector<Case>& cases) {
    const DriveLayout& drive = sample.first;
    // The division drops any partial last sector, and the result is narrowed to match the 32-bit
    // entry fields written below. driveSectors + 16 is then a start 16 sectors past the image's
    // end.
    const uint32_t driveSectors = static_cast<uint32_t>(drive.size / kSectorSize);
    struct EntryEdit {
        const char* name;
        int entry;
        uint64_t field;  // 8: first sector, 12: sector count
        uint32_t value;
    };
    // Entry 0 is the ext2 volume and entry 1 the raw area, as the cuts below also assume. A start
    // of 0xFFFFFF00 leaves room for only 255 more sectors, so any count of 256 or more makes start
    // + count overflow 32 bits.
    const EntryEdit edits[] = {
        {"boot.volume-start-max", 0, 8, kAll},
        {"boot.volume-size-max", 0, 12, kAll},
        {"boot.volume-start-beyond-drive", 0, 8, driveSectors + 16},
        {"boot.volume-size-zero", 0, 12, 0},
        {"boot.volume-start-zero", 0, 8, 0},
        {"boot.volume-end-wraps", 0, 8, 0xFFFFFF00},
        {"boot.raw-start-beyond-drive", 1, 8, driveSectors + 16},
        {"boot.raw-size-max", 1, 12, kAll},
        {"boot.raw-start-wraps", 1, 8, 0xFFFFF000},
        {"boot.raw-on-volume", 1, 8, drive.entries[0].firstSector},
        {"boot.raw-size-one-sector", 1, 12, 1},
        {"boot.raw-size-zero", 1, 12, 0},
    };
    // Each edit becomes one case on drive 1. Its description names the field from the offset: 8 is
    // the first sector, anything else the sector count. For example: 'drive 1 boot record entry 0
    // sector count = 0'.
    for (const EntryEdit& edit : edits)
        add(cases, edit.name,
            "drive 1 boot record entry " + std::to_string(edit.entry) + (edit.field == 8 ? " first sector" : " sector count") +
                " = " + std::to_string(edit.value),
            {"/1/"})
            .u32(1, entryField(edit.entry, edit.field), edit.value)
            .dumpDrives = true;
    // Bytes 0 to 7 of entries 2 and 3 are rewritten with 0x83 at byte 4. These are the same
    // leading bytes the next case gives its ext2-type entry. Each entry then takes entry 0's start
    // and count.
    add(cases, "boot.four-entries-one-volume", "drive 1 entries 2 and 3 repeat entry 0 (three views of one volume)", {"/1/"})
        .put(1, entryField(2, 0), {0, 0, 0, 0, 0x83, 0, 0, 0})
        .u32(1, entryField(2, 8), drive.entries[0].firstSector)
        .u32(1, entryField(2, 12), drive.entries[0].sectorCount)
        .put(1, entryField(3, 0), {0, 0, 0, 0, 0x83, 0, 0, 0})
        .u32(1, entryField(3, 8), drive.entries[0].firstSector)
        .u32(1, entryField(3, 12), drive.entries[0].sectorCount);
    add(cases, "boot.entry-in-raw-area", "drive 1 entry 2 (ext2 type) points into the raw data area", {"/1/"})
        .put(1, entryField(2, 0), {0, 0, 0, 0, 0x83, 0, 0, 0})
        .u32(1, entryField(2, 8), drive.entries[1].firstSector)
        .u32(1, entryField(2, 12), drive.entries[1].sectorCount);
    add(cases, "boot.entry-status-garbage", "drive 1 entry 0 and 1 status bytes 0x7F", {"/1/"}).u8(1, entryField(0, 0), 0x7F).u8(
        1, entryField(1, 0), 0x7F);
    // Covers bytes 196 to 209, stopping just before the terminator at byte 210 that the next case
    // alters on its own.
    add(cases, "boot.signature-broken", "drive 1 signature text overwritten", {"/1/"}).fill(1, 196, 14, 'X');
    add(cases, "boot.signature-unterminated", "drive 1 signature terminator (byte 210) is 'X'", {"/1/"}).u8(1, 210, 'X');
    // One 16-bit write zeroes both byte 510 and byte 511.
    add(cases, "boot.marker-missing", "drive 1 bytes 510, 511 zero", {"/1/"}).u16(1, 510, 0);
    // On drive 2, entry 2's count becomes the maximum. Entry 3 starts 8 sectors before the image's
    // end, so any count above 8 runs past it.
    add(cases, "boot.second-disk-entries-beyond", "drive 2 entries 2 and 3 reach past the drive's end", {"/2/"})
        .u32(2, entryField(2, 12), kAll)
        .u32(2, entryField(3, 8), static_cast<uint32_t>(sample.second.size / kSectorSize) - 8)
        .dumpDrives = true;

    struct Cut {
        const char* name;
        int drive;
        uint64_t size;
        const char* where;
    };
    // Each size is the byte length kept from the start of the image: three raw units into the raw
    // area, 4 MiB into volume 0, exactly one sector, or 100 bytes short so the last sector is
    // partial.
    const Cut cuts[] = {
        {"image.cut-in-raw-area", 1, drive.entryStart(1) + 3 * kRawUnitBytes, "inside the raw data area"},
        {"image.cut-in-volume", 1, drive.entryStart(0) + 4 * 1024 * 1024, "inside volume 0 (data blocks)"},
        {"image.cut-after-boot-record", 1, kSectorSize, "after the boot record"},
        {"image.cut-odd-size", 1, drive.size - 100, "100 bytes short (not whole sectors)"},
        {"image.cut-second-wide-volume", 2, sample.second.entryStart(2) + 64 * 1024, "inside volume 2 of drive 2"},
    };
    for (const Cut& cut : cuts) {
        // The scope is the cut drive's own directory; drive 2 gives '/2/'.
        Case& added = add(cases, cut.name, "drive " + std::to_string(cut.drive) + " image cut to " + std::to_string(cut.size) +
                                                " bytes, " + cut.where,
                          {"/" + std::to_string(cut.drive) + "/"});
        added.truncations.push_back({cut.drive, cut.size});
        added.dumpDrives = true;
    }
}

void addSuperBlockCases(const Sample& sample, std::vector<Case>& cases) {
    // Byte offset of /1/0/'s superblock on drive 1. Each edit below adds its field offset to it.
    const uint64_t super = sample.main.superBlockOffset();
    struct FieldEdit {
        const char* name;
        uint64_t field;
        int width;  // 2 or 4 bytes
        uint32_t value;
    };
    // Offsets follow the ext2 superblock: 0 inode count, 4 block count, 20 first data block, 24
    // log block size, 32 and 40 blocks and inodes per group, 56 magic, 76 revision, 84 first
    // inode, 88 inode size, 96 incompatible features. Block size is 1024 shifted left by the log
    // field, so 1 gives 2048 and 2 gives 4096.
    const FieldEdit edits[] = {
        {"superblock.magic", 56, 2, 0x1234},
        {"superblock.inodes-count-zero", 0, 4, 0},
        {"superblock.inodes-count-max", 0, 4, kAll},
        {"superblock.blocks-count-zero", 4, 4, 0},
        {"superblock.blocks-count-max", 4, 4, kAll},
        {"superblock.blocks-count-double", 4, 4, sample.main.blockCount() * 2},
        {"superblock.first-data-block-max", 20, 4, kAll},
        {"superblock.first-data-block-zero", 20, 4, 0},
        {"superblock.log-block-size-1", 24, 4, 1},
        {"superblock.log-block-size-2", 24, 4, 2},
        {"superblock.log-block-size-31", 24, 4, 31},
        {"superblock.log-block-size-max", 24, 4, kAll},
        {"superblock.blocks-per-group-zero", 32, 4, 0},
        {"superblock.blocks-per-group-one", 32, 4, 1},
        {"superblock.blocks-per-group-max", 32, 4, kAll},
        {"superblock.inodes-per-group-zero", 40, 4, 0},
        {"superblock.inodes-per-group-one", 40, 4, 1},
        {"superblock.inodes-per-group-max", 40, 4, kAll},
        {"superblock.rev-level-zero", 76, 4, 0},
        {"superblock.first-inode-zero", 84, 4, 0},
        {"superblock.inode-size-zero", 88, 2, 0},
        {"superblock.inode-size-one", 88, 2, 1},
        {"superblock.inode-size-odd", 88, 2, 100},
        {"superblock.inode-size-max", 88, 2, 0xFFFF},
        {"superblock.inode-size-block", 88, 2, 2048},
        {"superblock.incompatible-features", 96, 4, kAll},
    };
    for (const FieldEdit& edit : edits) {
        Case& added = add(cases, edit.name, "volume /1/0/ superblock byte " + std::to_string(edit.field) + " = " + std::to_string(edit.value),
                          {"/1/"});
        // Every width-2 value in the table fits in 16 bits, so the narrowing keeps it unchanged.
        if (edit.width == 2) added.u16(1, super + edit.field, static_cast<uint16_t>(edit.value));
        else added.u32(1, super + edit.field, edit.value);
    }
    // Byte 8 of an ext2 group descriptor holds the block number of that group's inode table, the
    // field the descriptor cases overwrite.
    const uint64_t firstGroup = sample.main.descriptorOffset(0);
    const uint64_t lastGroup = sample.main.descriptorOffset(sample.main.groupCount() - 1);
    add(cases, "descriptor.inode-table-zero", "/1/0/ group 0 inode table at block 0", {"/1/"}).u32(1, firstGroup + 8, 0);
    add(cases, "descriptor.inode-table-max", "/1/0/ group 0 inode table at block 2^32-1", {"/1/"}).u32(1, firstGroup + 8, kAll);
    // The table starts at the last block, so every block of it after the first lies past the
    // volume.
    add(cases, "descriptor.inode-table-at-end", "/1/0/ group 0 inode table at the volume's last block (runs past its end)", {"/1/"})
        .u32(1, firstGroup + 8, sample.main.blockCount() - 1);
    add(cases, "descriptor.inode-table-on-superblock", "/1/0/ group 0 inode table at block 1 (the superblock)", {"/1/"})
        .u32(1, firstGroup + 8, 1);
    add(cases, "descriptor.last-group-inode-table-max", "/1/0/ last group's inode table at block 2^32-1", {"/1/0/many/"})
        .u32(1, lastGroup + 8, kAll);
    add(cases, "descriptor.group-all-ones", "/1/0/ group 0 descriptor all 0xFF", {"/1/"}).fill(1, firstGroup, kDescriptorSize, 0xFF);
    // Log size 0 means 1024-byte blocks, a quarter of the 4096 this volume was built with.
    add(cases, "superblock.wide-log-block-size-zero", "/2/2/ (4 KiB blocks) superblock says 1 KiB blocks", {"/2/"})
        .u32(2, sample.wideBlocks.superBlockOffset() + 24, 0);
    add(cases, "descriptor.wide-inode-table-max", "/2/2/ group 0 inode table at block 2^32-1", {"/2/"})
        .u32(2, sample.wideBlocks.descriptorOffset(0) + 8, kAll);
    add(cases, "superblock.empty-volume-blocks-max", "/2/3/ superblock block count 2^32-1", {"/2/"})
        .u32(2, sample.empty.superBlockOffset() + 4, kAll);
    add(cases, "superblock.empty-volume-magic", "/2/3/ superblock magic gone", {"/2/"}).u16(2, sample.empty.superBlockOffset() + 56, 0);
}

void addRawAreaCases(const Sample& sample, std::vector<Case>& cases) {
    // Byte offset and whole-unit length of drive 1's raw area. Any tail shorter than a unit is
    // dropped by the division.
    const uint64_t start = sample.first.entryStart(1);
    const uint64_t units = sample.first.entrySize(1) / kRawUnitBytes;
    // The three places where the raw superblock is edited: the area's first byte, 3584 bytes in,
    // and the start of its last unit.
    const uint64_t places[] = {start, start + 3584, start + (units - 1) * kRawUnitBytes};
    const std::vector<std::string> scope = {"/1/0/record/"};
    // Writes the same 32-bit value at `field` in all three copies, leaving none intact. Field 4 is
    // the magic and field 16 the data start.
    auto everywhere = [&](Case& added, uint64_t field, uint32_t value) {
        for (uint64_t place : places) added.u32(1, place + field, value);
        return &added;
    };
    // Every case appended between here and the loop at the end gets allRecordings, including the
    // two scoped to /1/.
    const size_t first = cases.size();
    everywhere(add(cases, "raw.magic-gone", "raw area superblock magic cleared at all three places", scope), 4, 0);
    add(cases, "raw.magic-gone-first", "raw area superblock magic cleared at unit 0 sector 0 only", scope).u32(1, places[0] + 4, 0);
    everywhere(add(cases, "raw.data-start-max", "raw area data start 2^32-1 at all three places", scope), 16, kAll);
    // The area's last unit is also where the third superblock copy sits, so the data start lands
    // on it.
    everywhere(add(cases, "raw.data-start-last-unit", "raw area data start = the area's last unit", scope), 16,
               static_cast<uint32_t>(units - 1));
    everywhere(add(cases, "raw.data-start-zero", "raw area data start 0 (data units over the superblock)", scope), 16, 0);
    // Starts at byte 165 of the area's first sector and runs to that sector's end, kSectorSize -
    // 165 bytes, so no zero byte is left where the name could stop.
    add(cases, "raw.name-unterminated", "raw area disk name: 347 'A' bytes to the sector's end, no terminator", {"/1/"})
        .fill(1, start + 165, kSectorSize - 165, 'A');
    add(cases, "raw.name-binary", "raw area disk name: control and 0xFF bytes", {"/1/"})
        .put(1, start + 165, {0xFF, 0x01, 0x1B, '[', '2', 'J', 0xC3, 0x28, '\n', 0xFE, 0x00});
    for (size_t index = first; index < cases.size(); ++index) cases[index].allRecordings = true;
}

// The sample is not needed here. Each case only chooses the kind of entry that appears as drive 4,
// is scoped to /4/ and /1/0/docs/, and has drive dumps on.
void addDeviceEntryCases(const Sample&, std::vector<Case>& cases) {
    struct Entry {
        const char* name;
        ExtraEntry kind;
        const char* description;
    };
    const Entry entries[] = {
        {"devices.fifo", ExtraEntry::Fifo, "drive 4 is a FIFO nobody writes to"},
        {"devices.directory", ExtraEntry::Directory, "drive 4 is a directory"},
        {"devices.dangling-link", ExtraEntry::DanglingLink, "drive 4 is a link to nothing"},
        {"devices.link-loop", ExtraEntry::LinkLoop, "drive 4 is a link to itself"},
        {"devices.empty-file", ExtraEntry::EmptyFile, "drive 4 is an empty file"},
        {"devices.odd-size-file", ExtraEntry::OddSizeFile, "drive 4 is a 700-byte file starting with drive 1's boot record"},
    };
    for (const Entry& entry : entries) {
        Case& added = add(cases, entry.name, entry.description, {"/4/", "/1/0/docs/"});
        added.extra = entry.kind;
        added.dumpDrives = true;
    }
}

}  // namespace hostile
