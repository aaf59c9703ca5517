// The listings of listing_memory.sh: builds its disk, fills the large directories, and lists
// them through the client library while the script reads the service's memory.
//   listing_memory_bench make DEVICE_DIR      ->  "<volume offset> <volume size>" of drive 1's volume
//   listing_memory_bench fill DIRECTORY       ->  million/ (1,000,000 names) and hundred/dNN/
//                                                 (100 x 10,000 names) in the mounted volume
//   listing_memory_bench list RNAME...        ->  opens and lists every directory and prints
//       "listed <entries>"; waits for a line on stdin, closes them all, prints "closed"; waits
//       for a line again and ends. A failed open or listing ends it with status 1.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "disk_image_builder.h"
#include "tqhdc.h"

namespace {

constexpr int kMillion = 1000000;
constexpr int kHundred = 100;
constexpr int kTenThousand = 10000;
// ext2 keeps a link count in 16 bits: the names share one inode per 50,000.
constexpr int kNamesPerInode = 50000;

nvrtest::DiskPlan listingDisk() {
    nvrtest::PartitionPlan volume;
    volume.kind = nvrtest::PartitionKind::Ext2;
    volume.sizeBytes = 192ull << 20;
    volume.ext2.blockSize = 4096;
    volume.ext2.tree = {nvrtest::TreeEntry::directory("million/"), nvrtest::TreeEntry::directory("hundred/")};
    volume.ext2.extraOptions = {"-N", "4096"};
    nvrtest::PartitionPlan raw;
    raw.kind = nvrtest::PartitionKind::Raw;
    raw.sizeBytes = 8ull << 20;
    raw.diskName = "LISTING-NVR";
    nvrtest::DiskPlan disk;
    disk.partitions = {volume, raw};
    return disk;
}

int make(const std::string& deviceDirectory) {
    const nvrtest::BuiltDisk built = nvrtest::DeviceDirectory(deviceDirectory).addDisk(1, listingDisk());
    const nvrtest::BuiltPartition& volume = built.partitions.at(0);
    std::printf("%llu %llu\n", static_cast<unsigned long long>(volume.firstSector * 512),
                static_cast<unsigned long long>(volume.sectorCount * 512));
    return 0;
}

// `count` empty files named f0000000... in `directory`, as hard links of a few inodes.
void fillDirectory(const std::filesystem::path& directory, int count) {
    std::filesystem::create_directories(directory);
    std::filesystem::path target;
    for (int index = 0; index < count; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "f%07d", index);
        const std::filesystem::path path = directory / name;
        if (index % kNamesPerInode == 0) {
            std::FILE* file = std::fopen(path.c_str(), "w");
            if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
            std::fclose(file);
            target = path;
        } else {
            std::filesystem::create_hard_link(target, path);
        }
    }
}

int fill(const std::filesystem::path& root) {
    fillDirectory(root / "million", kMillion);
    for (int index = 0; index < kHundred; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "d%02d", index);
        fillDirectory(root / "hundred" / name, kTenThousand);
    }
    return 0;
}

void waitForLine() {
    std::string line;
    std::getline(std::cin, line);
}

int list(const std::vector<std::string>& names) {
    std::vector<TQHDC_HANDLE> directories;
    long entries = 0;
    int status = 0;
    for (const std::string& name : names) {
        TQHDC_HANDLE directory = TQHDC_OpenFindFileByRName(name.c_str());
        TQHD_FIND_DATA first{};
        if (directory == nullptr || TQHDC_GetFindFile(directory, &first) != TQHD_OK) {
            std::fprintf(stderr, "cannot list %s\n", name.c_str());
            status = 1;
            break;
        }
        directories.push_back(directory);
        for (const TQHD_FIND_DATA* record = &first; record != nullptr; record = record->pNext) ++entries;
    }
    std::printf("listed %ld\n", entries);
    std::fflush(stdout);
    waitForLine();
    for (TQHDC_HANDLE directory : directories) TQHDC_CloseHandle(directory);
    std::printf("closed\n");
    std::fflush(stdout);
    waitForLine();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "make" && argc == 3) return make(argv[2]);
        if (command == "fill" && argc == 3) return fill(argv[2]);
        if (command == "list" && argc > 2) return list(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "listing_memory_bench: %s\n", failure.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s make DEVICE_DIR | fill DIRECTORY | list RNAME...\n", argv[0]);
    return 2;
}
