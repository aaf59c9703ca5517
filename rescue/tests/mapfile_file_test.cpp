/*
 * Tests of the map file on disk: saveMapfile writes text to a path, whether formatMapfile made it
 * or it is written by hand, and loadMapfile reads it back into a RescueMap. Each test runs in its
 * own temporary folder and checks, after a save, that only the map is there, whether the save
 * worked or failed. Failures come back as false or an empty optional, with a message in the error
 * string. A file that does not exist loads as nothing and leaves the error empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "disk_image_builder.h"
#include "map_description.h"
#include "rescue/mapfile.h"

namespace rescue {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Binary mode, so the bytes are compared exactly as written.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Sorted, since directory_iterator gives no set order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MapfileFile, SaveThenLoad) {
    nvrtest::TempDir dir("rescue-map");
    RescueMap map(4096);
    map.mark(0, 1024, BlockStatus::Finished);
    // Of the 4096 bytes, 0-1023 are finished and 1024-1535 bad, which leaves 1536-4095 non-tried:
    // 2560 bytes.
    map.mark(1024, 512, BlockStatus::BadSector);
    map.phase = Phase::Trimming;
    map.currentPosition = 1536;
    std::string error;
    ASSERT_TRUE(saveMapfile(dir.file("disk.map"), formatMapfile(map, "c", "s", "d"), error)) << error;
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"disk.map"});  // no temporary left

    const std::optional<RescueMap> loaded = loadMapfile(dir.file("disk.map"), error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(describe(*loaded), "0+1024 1024-512 1536?2560");
    EXPECT_EQ(loaded->phase, Phase::Trimming);
    EXPECT_EQ(loaded->currentPosition, 1536u);
}

TEST(MapfileFile, SaveReplacesTheOldMapAndKeepsItsPermissions) {
    nvrtest::TempDir dir("rescue-map");
    const std::string path = dir.file("disk.map");
    std::string error;
    ASSERT_TRUE(saveMapfile(path, "0 ? 1\n0 10 ?\n", error)) << error;
    // Permissions set on the old map must still hold after the second save replaces its content.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(saveMapfile(path, "0 + 1\n0 10 +\n", error)) << error;
    EXPECT_EQ(readFile(path), "0 + 1\n0 10 +\n");
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask 07777 drops the file type bits and keeps the permission bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"disk.map"});
}

TEST(MapfileFile, SaveIntoAMissingFolderFails) {
    nvrtest::TempDir dir("rescue-map");
    std::string error;
    EXPECT_FALSE(saveMapfile(dir.file("missing/disk.map"), "0 ? 1\n", error));
    EXPECT_NE(error.find("missing/"), std::string::npos) << error;
    // The message names the missing folder and carries the system's text for it.
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(MapfileFile, SaveOverAFolderFailsAndLeavesNoTemporary) {
    nvrtest::TempDir dir("rescue-map");
    std::filesystem::create_directory(dir.file("disk.map"));
    std::string error;
    EXPECT_FALSE(saveMapfile(dir.file("disk.map"), "0 ? 1\n", error));
    EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"disk.map"});
}

TEST(MapfileFile, MissingFileIsNothingWithoutError) {
    nvrtest::TempDir dir("rescue-map");
    // A filled error shows that loading a missing file clears it.
    std::string error = "left over";
    EXPECT_FALSE(loadMapfile(dir.file("none.map"), error));
    EXPECT_EQ(error, "");
}

TEST(MapfileFile, DamagedFileNamesPathAndLine) {
    nvrtest::TempDir dir("rescue-map");
    const std::string path = dir.file("disk.map");
    std::ofstream(path) << "# Mapfile\n0 ? 1\n0 10 +\n12 4 -\n";
    std::string error;
    EXPECT_FALSE(loadMapfile(path, error));
    EXPECT_EQ(error, path + ": line 4: a gap between this block and the one before");
}

TEST(MapfileFile, FolderInsteadOfFileIsAnError) {
    nvrtest::TempDir dir("rescue-map");
    std::string error;
    EXPECT_FALSE(loadMapfile(dir.path(), error));
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace rescue
