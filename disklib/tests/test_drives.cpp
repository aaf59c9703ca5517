/*
 * Builds, once per process, the numbered disk images that test_drives.h describes inside the test
 * device directory, and remembers each image's size. BuildTestDrives does its work under
 * std::call_once. Each planned drive goes through Add, which stores the size the builder reports
 * in the Sizes map. DriveSize reads that map with at(), so it throws for a number that was never
 * built and has to come after BuildTestDrives. Devices keeps a function-local static directory
 * shared by every caller.
 */
#include "test_drives.h"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "device_dir_env.h"

namespace disktest {

namespace {

using nvrtest::DiskPlan;
using nvrtest::PartitionKind;
using nvrtest::PartitionPlan;
using nvrtest::TreeEntry;

// A function-local static, so the map is built on first use. Every size written by Add and read by
// DriveSize lives here.
std::map<int, uint64_t>& Sizes() {
    static std::map<int, uint64_t> sizes;
    return sizes;
}

// The main volume's tree. It holds names that differ from lost+found only by case or suffix, a
// nested directory, pattern files large enough to need indirect blocks, and a directory filled
// with many empty files.
std::vector<TreeEntry> MainTree() {
    std::vector<TreeEntry> tree{
        TreeEntry::text("readme.txt", kReadmeText),
        TreeEntry::text("empty.txt", ""),
        TreeEntry::pattern("big.bin", kBigFileSize, kBigFileSeed),
        TreeEntry::directory("dir/"),
        TreeEntry::text("dir/file.nvr", "index bytes"),
        TreeEntry::directory("dir/sub/"),
        TreeEntry::pattern("dir/sub/deep.bin", kDeepFileSize, kDeepFileSeed),
        TreeEntry::directory("Lost+Found/"),
        TreeEntry::text("lost+found.bak", "hidden"),
        TreeEntry::directory("lost+foundX/"),
        TreeEntry::directory("many/"),
    };
    // Adds kManyEntries (3800) empty files named f0000 to f3799; %04d zero-pads each index to four
    // digits.
    for (int i = 0; i < kManyEntries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/f%04d", i);
        tree.push_back(TreeEntry::text(name, ""));
    }
    return tree;
}

// One ext2 partition of `size` bytes whose volume uses `blockSize`-byte blocks and holds `tree`.
PartitionPlan Ext2(uint64_t size, uint32_t blockSize, std::vector<TreeEntry> tree) {
    PartitionPlan partition;
    partition.kind = PartitionKind::Ext2;
    partition.sizeBytes = size;
    partition.ext2.blockSize = blockSize;
    partition.ext2.tree = std::move(tree);
    return partition;
}

PartitionPlan Raw(std::string name) {
    PartitionPlan partition;
    partition.kind = PartitionKind::Raw;
    // 4 << 20 is 4 MiB for every raw area.
    partition.sizeBytes = 4 << 20;
    partition.diskName = std::move(name);
    return partition;
}

PartitionPlan Pattern() {
    PartitionPlan partition;
    partition.kind = PartitionKind::Pattern;
    // 2 << 20 is 2 MiB.
    partition.sizeBytes = 2 << 20;
    return partition;
}

DiskPlan Disk(bool signature, std::vector<PartitionPlan> partitions) {
    DiskPlan plan;
    plan.signature = signature;
    plan.partitions = std::move(partitions);
    return plan;
}

// Records the size that addDisk returns under the drive number; adding the same number again keeps
// the later size.
void Add(int number, const DiskPlan& plan) { Sizes()[number] = Devices().addDisk(number, plan).sizeBytes; }

}  // namespace

const nvrtest::DeviceDirectory& Devices() {
    static const nvrtest::DeviceDirectory devices(nvrtest::testDeviceDirectory());
    return devices;
}

void BuildTestDrives() {
    static std::once_flag built;
    std::call_once(built, [] {
        // Signature, a 32 MiB ext2 volume of 1 KiB blocks with the main tree, then the raw area
        // named "REC-A".
        Add(kMainDisk, Disk(true, {Ext2(32 << 20, 1024, MainTree()), Raw("REC-A")}));
        // No signature and four partitions: a 16 MiB volume of 4 KiB blocks holding the clip, the
        // raw area, and two 2 MiB volumes with one small text file each.
        Add(kPlainExt2Disk, Disk(false, {Ext2(16 << 20, 4096, {TreeEntry::pattern("video/clip.bin", kClipSize, kClipSeed)}),
                                         Raw("REC-A"), Ext2(2 << 20, 1024, {TreeEntry::text("p3.txt", "three")}),
                                         Ext2(2 << 20, 1024, {TreeEntry::text("p4.txt", "four")})}));
        // The blank drive is not built from a plan, so its size is recorded by hand and must match
        // the 8 << 20 passed here.
        Devices().addBlank(kBlankDrive, 8 << 20);
        Sizes()[kBlankDrive] = 8 << 20;
        // A pattern partition first and a raw area with an empty name, with no signature.
        Add(kForeignDrive, Disk(false, {Pattern(), Raw("")}));
        Add(kSignedNoExt2, Disk(true, {Pattern(), Raw("NO-EXT2")}));
        // An ext2 volume of 2048-byte blocks with an empty tree.
        Add(kBadBlockSize, Disk(true, {Ext2(4 << 20, 2048, {}), Raw("BAD-BLOCKS")}));
        Add(kEmptyNameDisk, Disk(true, {Ext2(2 << 20, 1024, {}), Raw("")}));
        // Both long-name disks carry kLongName, so two listed disks share one name.
        Add(kLongNameDisk, Disk(true, {Ext2(2 << 20, 1024, {TreeEntry::text("twelve.txt", "12")}), Raw(kLongName)}));
        Add(kLongNameTwin, Disk(true, {Ext2(2 << 20, 1024, {}), Raw(kLongName)}));
    });
}

// std::map::at throws std::out_of_range for a number that was never added.
uint64_t DriveSize(int number) { return Sizes().at(number); }

// Reads every byte of the file up to its end, in binary mode.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace disktest
