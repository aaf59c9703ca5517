// The case record's helpers, the sample as the cases see it, and the targeted catalogue's order.
#include "hostile_case.h"

#include <algorithm>

namespace hostile {

// Stores the value little-endian, so 0x1234 is written as the bytes 34 12.
Case& Case::u16(int drive, uint64_t offset, uint16_t value) {
    return put(drive, offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

// Also stores little-endian, so 0x11223344 becomes 44 33 22 11.
Case& Case::u32(int drive, uint64_t offset, uint32_t value) {
    std::vector<uint8_t> bytes(4);
    for (int index = 0; index < 4; ++index) bytes[index] = static_cast<uint8_t>(value >> (8 * index));
    return put(drive, offset, std::move(bytes));
}

// Collects the drives named by patches and truncations, then sorts them and removes duplicates.
// Patches on drives 2, 1, 2 plus a cut on drive 1 give {1, 2}, and a case with neither gives an
// empty list.
std::vector<int> Case::mutatedDrives() const {
    std::vector<int> drives;
    for (const Patch& patch : patches) drives.push_back(patch.drive);
    for (const auto& cut : truncations) drives.push_back(cut.first);
    std::sort(drives.begin(), drives.end());
    drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
    return drives;
}

// Drive 1's entry 0 and drive 2's entries 0, 2 and 3 are opened as ext2 volumes. Entry 1 of each
// drive is not opened here.
Sample readSample(const std::string& directory) {
    DriveLayout first = readDriveLayout(1, directory + "/PhysicalDrive1");
    DriveLayout second = readDriveLayout(2, directory + "/PhysicalDrive2");
    Ext2Volume main(first.imagePath, first.entryStart(0), first.entrySize(0));
    Ext2Volume secondMain(second.imagePath, second.entryStart(0), second.entrySize(0));
    Ext2Volume wideBlocks(second.imagePath, second.entryStart(2), second.entrySize(2));
    Ext2Volume empty(second.imagePath, second.entryStart(3), second.entrySize(3));
    return Sample{directory, first, second, main, secondMain, wideBlocks, empty};
}

// The clean case is pushed first so it always gets number 0.
std::vector<Case> targetedCases(const Sample& sample) {
    std::vector<Case> cases;
    Case clean;
    clean.name = "clean";
    clean.description = "the sample as written (every command should succeed)";
    clean.scope = {"/1/", "/2/"};
    clean.dumpDrives = true;
    clean.allRecordings = true;
    cases.push_back(clean);
    addBootRecordCases(sample, cases);
    addSuperBlockCases(sample, cases);
    addRawAreaCases(sample, cases);
    addDeviceEntryCases(sample, cases);
    addInodeCases(sample, cases);
    addDirectoryCases(sample, cases);
    addIndexFileCases(sample, cases);
    // Numbers are assigned only after every part has appended its cases, so they follow the order
    // of the calls above. Inserting a case shifts the numbers of all later cases.
    for (size_t index = 0; index < cases.size(); ++index) cases[index].number = static_cast<int>(index);
    return cases;
}

}  // namespace hostile
