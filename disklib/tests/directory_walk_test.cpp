// Listing directories whose entries ext2 would never write: the walk stops at the first bad
// entry, keeps the entries before it, and a listing that found nothing before the corruption
// says so instead of passing for an empty directory. A sound entry that names an inode the volume
// lacks is left out alone.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "maintenance_support.h"
#include "tests/image_reading.h"

namespace maintenancetest {
namespace {

using nvrtest::TreeEntry;

struct Listing {
    int32_t result = 1;
    std::vector<std::string> names;
    bool operator==(const Listing&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listing& listing) {
    out << std::hex << listing.result << std::dec << ":";
    for (const auto& name : listing.names) out << " " << name;
    return out;
}

Listing List(const std::string& rname) {
    Listing listing;
    TQHD_HANDLE directory = TQHD_OpenFindFileByRName(rname.c_str());
    if (directory == nullptr) return listing;
    TQHD_FIND_DATA first{};
    listing.result = TQHD_GetFindFile(directory, &first);
    if (listing.result == TQHD_OK)
        for (const TQHD_FIND_DATA* entry = &first; entry != nullptr; entry = entry->pNext) listing.names.push_back(entry->szName);
    TQHD_CloseHandle(directory);
    return listing;
}

// The directory "d" of a real volume: the image, the byte where its only block starts, and where
// each entry of that block starts, by name.
struct DirectoryBlock {
    std::string image;
    uint64_t start = 0;
    std::map<std::string, uint64_t> entries;

    uint64_t at(const std::string& name) const { return start + entries.at(name); }
    void put(uint64_t offset, std::vector<uint8_t> bytes) const { WriteBytes(image, offset, bytes); }
    void recordLength(const std::string& name, uint16_t length) const {
        put(at(name) + 4, {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
    }
    uint16_t recordLength(const std::string& name) const {
        const auto bytes = ReadBytes(image, at(name) + 4, 2);
        return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    }
};

DirectoryBlock FindDirectory(const std::string& image, uint64_t volume) {
    // debugfs names itself on the first line, then lists the blocks.
    const auto output = nvrtest::debugfs(image, volume, "blocks /d").output;
    DirectoryBlock directory{image, volume + std::stoull(output.substr(output.find('\n') + 1)) * 1024, {}};
    const auto content = ReadBytes(image, directory.start, 1024);
    for (size_t offset = 0; offset + 8 <= content.size();) {
        const uint16_t length = static_cast<uint16_t>(content[offset + 4] | content[offset + 5] << 8);
        directory.entries[std::string(reinterpret_cast<const char*>(&content[offset + 8]), content[offset + 6])] = offset;
        if (length == 0) break;
        offset += length;
    }
    return directory;
}

class DirectoryWalk : public MaintenanceTest {};

TEST_F(DirectoryWalk, StopsAtTheFirstEntryExt2WouldNotWrite) {
    // Names of equal length, so each entry's record is 12 bytes and the last one fills the block.
    const std::vector<std::string> files{"f1", "f2", "f3", "f4"};
    struct Case {
        const char* name;
        std::function<void(const DirectoryBlock&)> damage;
        Listing expected;
    };
    const Case cases[] = {
        {"intact", [](const DirectoryBlock&) {}, {TQHD_OK, files}},
        {"rec_len 8, as a walk that only needs a header would take",
         [](const DirectoryBlock& d) { d.recordLength("f3", 8); }, {TQHD_OK, {"f1", "f2"}}},
        {"rec_len 0 on \".\"", [](const DirectoryBlock& d) { d.recordLength(".", 0); }, {TQHD_E_BADFS, {}}},
        {"rec_len not a multiple of 4", [](const DirectoryBlock& d) { d.recordLength("f2", 14); }, {TQHD_OK, {"f1"}}},
        {"the last entry crossing into the next block",
         [](const DirectoryBlock& d) { d.recordLength("f4", static_cast<uint16_t>(d.recordLength("f4") + 4)); },
         {TQHD_OK, {"f1", "f2", "f3"}}},
        {"name_len beyond rec_len", [](const DirectoryBlock& d) { d.put(d.at("f1") + 6, {5}); }, {TQHD_E_BADFS, {}}},
        {"an entry in use without a name", [](const DirectoryBlock& d) { d.put(d.at("f2") + 6, {0}); }, {TQHD_OK, {"f1"}}},
        {"an inode number the volume does not have is left out, the walk goes on",
         [](const DirectoryBlock& d) { d.put(d.at("f2"), {0xFF, 0xFF, 0xFF, 0xFF}); }, {TQHD_OK, {"f1", "f3", "f4"}}},
    };
    int drive = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nvrtest::DiskPlan plan;
        nvrtest::PartitionPlan ext2;
        ext2.sizeBytes = 4 << 20;
        ext2.ext2.tree.push_back(TreeEntry::directory("d/"));
        for (const auto& file : files) ext2.ext2.tree.push_back(TreeEntry::text("d/" + file, file));
        nvrtest::PartitionPlan raw;
        raw.kind = nvrtest::PartitionKind::Raw;
        raw.sizeBytes = 4 << 20;
        plan.partitions = {ext2, raw};
        const auto built = Devices().addDisk(drive, plan);
        const DirectoryBlock directory = FindDirectory(Devices().entryPath(drive), built.partitions[0].firstSector * 512);
        ASSERT_EQ(directory.entries.size(), files.size() + 2) << "\".\", \"..\" and the files in one block";
        c.damage(directory);
        Scan();
        EXPECT_EQ(List("/" + std::to_string(drive) + "/0/d/"), c.expected);
        ++drive;
    }
}

}  // namespace
}  // namespace maintenancetest
