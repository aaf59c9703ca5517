// One case of the hostile run: a damaged copy of the sample device directory (bytes patched,
// images cut short, an odd entry beside the drives) and where the walk over it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample_layout.h"

namespace hostile {

struct Patch {
    int drive = 1;
    uint64_t offset = 0;  // byte position in the drive image
    std::vector<uint8_t> bytes;  // written at `offset`
    uint8_t mask = 0;            // when not 0: the byte at `offset` is XORed with it instead
};

// An entry put into the device directory as drive 4, in place of an image.
enum class ExtraEntry { None, Fifo, Directory, DanglingLink, LinkLoop, EmptyFile, OddSizeFile };

struct Case {
    int number = 0;
    std::string name;          // short and stable, e.g. "superblock.log-block-size-31"
    std::string description;   // what was changed, in words
    std::vector<Patch> patches;
    std::vector<std::pair<int, uint64_t>> truncations;  // drive, new image size
    ExtraEntry extra = ExtraEntry::None;
    // RNames the walk starts from ("/1/" walks the whole drive, "/1/0/record/" one directory).
    std::vector<std::string> scope;
    // File RNames read even where the walk reads only a few files of a directory.
    std::vector<std::string> focus;
    bool dumpDrives = false;  // also dump the whole drives of the scope
    // Every recording listed gets info and export (where the damage is in recordings or the
    // raw area); otherwise only those read as files.
    bool allRecordings = false;

    Case& u8(int drive, uint64_t offset, uint8_t value) { return put(drive, offset, {value}); }
    Case& u16(int drive, uint64_t offset, uint16_t value);
    Case& u32(int drive, uint64_t offset, uint32_t value);
    Case& fill(int drive, uint64_t offset, size_t count, uint8_t value) {
        return put(drive, offset, std::vector<uint8_t>(count, value));
    }
    Case& put(int drive, uint64_t offset, std::vector<uint8_t> bytes) {
        patches.push_back({drive, offset, std::move(bytes)});
        return *this;
    }
    std::vector<int> mutatedDrives() const;
};

// The clean sample as the cases see it: drives 1 and 2 and their volumes.
struct Sample {
    std::string directory;
    DriveLayout first;    // drive 1: volume 0 (1 KiB blocks), raw area
    DriveLayout second;   // drive 2: ext2, raw area, ext2 with 4 KiB blocks, empty ext2
    Ext2Volume main;      // /1/0/
    Ext2Volume secondMain;  // /2/0/
    Ext2Volume wideBlocks;  // /2/2/
    Ext2Volume empty;       // /2/3/
};
Sample readSample(const std::string& directory);

// Cases aimed at known structures, numbered from 0 in a fixed order.
std::vector<Case> targetedCases(const Sample& sample);
// A metadata area that random cases flip bytes in.
struct Region {
    int drive = 1;
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string label;
};
std::vector<Region> metadataRegions(const Sample& sample);
// Random byte flips in those areas; the same number and seed give the same case.
constexpr int kFirstRandomCase = 1000;
Case randomCase(const std::vector<Region>& regions, int number, uint64_t seed);

// Parts of the catalogue (cases_disk.cpp, cases_files.cpp), appended in order.
void addBootRecordCases(const Sample& sample, std::vector<Case>& cases);
void addSuperBlockCases(const Sample& sample, std::vector<Case>& cases);
void addRawAreaCases(const Sample& sample, std::vector<Case>& cases);
void addDeviceEntryCases(const Sample& sample, std::vector<Case>& cases);
void addInodeCases(const Sample& sample, std::vector<Case>& cases);
void addDirectoryCases(const Sample& sample, std::vector<Case>& cases);
void addIndexFileCases(const Sample& sample, std::vector<Case>& cases);

}  // namespace hostile
