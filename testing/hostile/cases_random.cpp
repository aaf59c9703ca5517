// Random cases: a few bytes flipped in the metadata areas of the sample (boot record, superblocks,
// descriptors, used inodes, directory blocks, block tables, index files, raw area superblocks).
// Each case's bytes come from its number and the run's seed alone.
#include "hostile_case.h"

#include <cstdio>
#include <random>

namespace hostile {
namespace {

// Looks up the path in the volume and adds nothing when the lookup fails, so a path absent from
// the sample silently drops its region. Otherwise it adds one 128-byte region on drive 1 at the
// inode's offset, so it fits only volumes on drive 1.
void addInodes(const Ext2Volume& volume, const std::string& path, const std::string& label, std::vector<Region>& regions) {
    const auto number = volume.lookup(path);
    if (!number) return;
    regions.push_back({1, volume.inode(*number).offset, 128, label + " inode"});
}

// Adds one whole-block region per listed block, numbered by its position in the list, so three
// blocks give "<label> block 0" through "<label> block 2".
void addBlocks(int drive, const Ext2Volume& volume, const std::vector<uint32_t>& blocks, const std::string& label,
               std::vector<Region>& regions) {
    for (size_t index = 0; index < blocks.size(); ++index)
        regions.push_back({drive, volume.blockOffset(blocks[index]), volume.blockSize(),
                           label + " block " + std::to_string(index)});
}

// The two flags choose between the file's data blocks and its block tables. The empty path, which
// the callers use for the root, is labelled "root directory".
void addFile(const Ext2Volume& volume, const std::string& path, std::vector<Region>& regions, bool content, bool tables) {
    const auto number = volume.lookup(path);
    if (!number) return;
    const BlockMap map = volume.blockMap(volume.inode(*number));
    const std::string label = path.empty() ? "root directory" : path;
    if (content) addBlocks(1, volume, map.data, label, regions);
    if (tables) addBlocks(1, volume, map.tables, label + " table", regions);
}

}  // namespace

// The random cases pick regions by index, so the order and content of this list are part of what a
// case number and seed produce. Adding, removing or reordering regions changes every random case
// for the same seed.
std::vector<Region> metadataRegions(const Sample& sample) {
    std::vector<Region> regions;
    const Ext2Volume& volume = sample.main;
    regions.push_back({1, 0, kSectorSize, "drive 1 boot record"});
    regions.push_back({1, volume.superBlockOffset(), 264, "/1/0/ superblock"});
    regions.push_back({1, volume.descriptorOffset(0), volume.groupCount() * kDescriptorSize, "/1/0/ descriptors"});
    // Paths the lookup does not find are skipped rather than reported, so a renamed sample file
    // just shrinks the list.
    for (const char* path : {"", "README.txt", "data", "data/pattern-1m.bin", "data/pattern-2m.bin", "data/empty", "docs",
                             "docs/notes.txt", "many", "many/entry-000.txt", "record", "record/ch1-20260311-080000.nvr",
                             "record/ch2-20260311-080000.nvr", "record/ch3-20260311-080000.nvr", "record/ch4-20260311-080000.nvr",
                             "record/mix-20260311-080000.nvr", "record/ch1-20260311-080500.nvr"})
        addInodes(volume, path, std::string("/1/0/") + path, regions);
    // These are the data blocks of the directories, which hold their entries.
    for (const char* path : {"", "data", "docs", "many", "record", "data/empty"}) addFile(volume, path, regions, true, false);
    // Only the block tables of this file are added, not its content.
    addFile(volume, "data/pattern-2m.bin", regions, false, true);
    for (const char* path : {"record/ch1-20260311-080000.nvr", "record/ch2-20260311-080000.nvr",
                             "record/ch3-20260311-080000.nvr", "record/ch4-20260311-080000.nvr",
                             "record/mix-20260311-080000.nvr", "record/ch1-20260311-080500.nvr"})
        addFile(volume, path, regions, true, false);
    // `lastUnit` is the start of the last whole unit of entry 1, because integer division drops a
    // partial trailing unit. For example, an entry 10 units long gives raw + 9 units.
    const uint64_t raw = sample.first.entryStart(1);
    const uint64_t lastUnit = raw + (sample.first.entrySize(1) / kRawUnitBytes - 1) * kRawUnitBytes;
    regions.push_back({1, raw, 200, "raw area superblock (unit 0)"});
    regions.push_back({1, raw + 3584, 200, "raw area superblock (sector 7)"});
    regions.push_back({1, lastUnit, 200, "raw area superblock (last unit)"});
    // On drive 2 only the volume with wide blocks is a target.
    regions.push_back({2, 0, kSectorSize, "drive 2 boot record"});
    regions.push_back({2, sample.wideBlocks.superBlockOffset(), 264, "/2/2/ superblock"});
    regions.push_back({2, sample.wideBlocks.descriptorOffset(0), kDescriptorSize, "/2/2/ descriptors"});
    // Inode 2 is the ext2 root directory inode, read directly rather than through a path lookup.
    const BlockMap wideRoot = sample.wideBlocks.blockMap(sample.wideBlocks.inode(2));
    addBlocks(2, sample.wideBlocks, wideRoot.data, "/2/2/ root directory", regions);
    return regions;
}

namespace {

// The value is written as lowercase hex with no padding, so 255 gives "0xff". The 24-byte buffer
// fits "0x", 16 digits and the terminator.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// The seed is mixed with the case number so each number gets its own stream. The draws come in a
// fixed order: the flip count, then the region, position and mask for each flip. Changing that
// order changes every case for a given seed.
Case randomCase(const std::vector<Region>& regions, int number, uint64_t seed) {
    // A plain 64-bit generator and modulo: the same case on every standard library.
    std::mt19937_64 random(seed ^ (0x9E3779B97F4A7C15ull * static_cast<uint64_t>(number)));
    Case flipped;
    flipped.number = number;
    flipped.name = "random." + std::to_string(number);
    flipped.allRecordings = true;
    // Gives 1 to 4 flips.
    const int flips = 1 + static_cast<int>(random() % 4);
    // Indexed by drive number 1 or 2; slot 0 stays unused.
    bool drives[3] = {};
    for (int flip = 0; flip < flips; ++flip) {
        const Region& region = regions[random() % regions.size()];
        const uint64_t position = random() % region.length;
        // The mask is 1 to 255 and never 0, because a zero mask would turn the patch into a plain
        // write of its empty byte list.
        const uint8_t mask = static_cast<uint8_t>(1 + random() % 255);
        flipped.patches.push_back({region.drive, region.offset + position, {}, mask});
        drives[region.drive] = true;
        // Builds text such as "drive 1 boot record +0x10 ^0x4", with "; " between flips.
        flipped.description += (flip ? "; " : "") + region.label + " +" + hex(position) + " ^" + hex(mask);
    }
    // The walk starts only at the drives a flip touched, drive 1 before drive 2.
    for (int drive = 1; drive <= 2; ++drive)
        if (drives[drive]) flipped.scope.push_back("/" + std::to_string(drive) + "/");
    return flipped;
}

}  // namespace hostile
