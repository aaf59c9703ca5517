// The fault-serving file system as other programs meet it: plain system calls and the drive layer
// on served files, faults that change between opens, the read limit per handle, the mount gone
// at the end, fault plans in text, and faulty drives linked into a device directory.
#include "faulty_drives.h"
#include "faulty_mount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "file_descriptor.h"
#include "image_reading.h"
#include "platform/drive.h"
#include "run_process.h"

namespace nvrtest {
namespace {

using platform::kSectorSize;

// Seed shared by writeImage and expected, so served and backing bytes can be predicted at any
// offset.
constexpr uint64_t kSeed = 77;
constexpr size_t kImageSectors = 16;

DriveFaults failing(std::vector<SectorRange> reads, std::vector<SectorRange> writes = {}) {
    DriveFaults faults;
    faults.failingReads = std::move(reads);
    faults.failingWrites = std::move(writes);
    return faults;
}

void writeImage(const std::string& path) {
    // O_TRUNC makes writing over an existing entry (drive 5 below) replace it whole.
    FileDescriptor file = openFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    const auto bytes = patternBytes(kSeed, kImageSectors * kSectorSize);
    writeAllAt(file, bytes.data(), bytes.size(), 0);
}

std::vector<uint8_t> expected(uint64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count);
    fillPattern(kSeed, offset, bytes);
    return bytes;
}

// In mountinfo the mount point is a space-separated field, so padding the path with spaces matches
// only a whole mount point, not one it is a prefix of.
bool mounted(const std::string& path) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string text{std::istreambuf_iterator<char>(table), {}};
    return text.find(" " + path + " ") != std::string::npos;
}

class FaultyMountTest : public ::testing::Test {
protected:
    // Each test starts from a fresh 16-sector pattern image named "disk", which the mount then
    // serves.
    void SetUp() override { writeImage(backing_.file("disk")); }

    TempDir backing_{"faulty-mount-backing"};
};

struct SystemCallCase {
    const char* name;
    bool writing;
    uint64_t offset;
    size_t count;
    int error;  // 0: every byte moves; else the errno of a failed call
};

TEST_F(FaultyMountTest, PlainReadsAndWritesMeetTheFaultsOfTheServedFile) {
    // Reads fail on sectors 3 and 4, writes on sector 10.
    FaultyMount mount(backing_.path(), {{"disk", failing({{3, 2}}, {{10, 1}})}});
    // An unaligned range fails only if it touches a bad sector. 5 sectors minus 10 bytes, for 20
    // bytes, straddles sectors 4 and 5 and so hits bad sector 4. A read-faulty sector still takes
    // writes. A write starting at the image's end gets ENOSPC.
    const SystemCallCase cases[] = {
        {"sectors before the bad run", false, 0, 3 * kSectorSize, 0},
        {"the first bad sector", false, 3 * kSectorSize, kSectorSize, EIO},
        {"a read across the bad run", false, 2 * kSectorSize, 4 * kSectorSize, EIO},
        {"the whole file", false, 0, kImageSectors * kSectorSize, EIO},
        {"unaligned bytes of good sectors", false, 100, 900, 0},
        {"unaligned bytes touching a bad sector", false, 5 * kSectorSize - 10, 20, EIO},
        {"a read-faulty sector takes writes", true, 3 * kSectorSize, kSectorSize, 0},
        {"the write-faulty sector", true, 10 * kSectorSize, kSectorSize, EIO},
        {"a write next to it", true, 11 * kSectorSize, kSectorSize, 0},
        {"an unaligned write", true, 12 * kSectorSize + 7, 300, 0},
        {"a write beyond the end", true, kImageSectors * kSectorSize, kSectorSize, ENOSPC},
    };
    const int file = ::open(mount.servedPath("disk").c_str(), O_RDWR);
    ASSERT_GE(file, 0) << mount.serverOutput();
    for (const SystemCallCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<uint8_t> buffer = expected(test.offset, test.count);
        // Writes send the pattern bytes, so after any passing case the buffer and the backing file
        // both match the pattern.
        errno = 0;
        const ssize_t moved = test.writing ? ::pwrite(file, buffer.data(), test.count, static_cast<off_t>(test.offset))
                                           : ::pread(file, buffer.data(), test.count, static_cast<off_t>(test.offset));
        if (test.error != 0) {
            EXPECT_EQ(moved, -1);
            EXPECT_EQ(errno, test.error);
            continue;
        }
        ASSERT_EQ(moved, static_cast<ssize_t>(test.count));
        EXPECT_EQ(buffer, expected(test.offset, test.count));
        // Read directly from the backing file, around the mount, to show the served bytes and the
        // file's bytes agree.
        EXPECT_EQ(readBytes(backing_.file("disk"), test.offset, test.count), expected(test.offset, test.count))
            << "the backing file holds the same bytes";
    }
    ::close(file);
}

TEST_F(FaultyMountTest, TheDriveLayerReadsAndBatchesThroughTheMount) {
    FaultyMount mount(backing_.path(), {{"disk", failing({{6, 1}})}});
    auto drive = platform::openDrivePath(mount.servedPath("disk"), platform::Access::Read, platform::kShareRead);
    ASSERT_NE(drive, nullptr) << mount.serverOutput();
    EXPECT_EQ(drive->length(), static_cast<int64_t>(kImageSectors * kSectorSize));
    std::vector<uint8_t> whole(kImageSectors * kSectorSize);
    errno = 0;
    // One read of the whole drive covers bad sector 6 and is refused as a whole.
    EXPECT_EQ(drive->readAt(0, whole.data(), whole.size()), -1);
    EXPECT_EQ(errno, EIO);
    std::vector<std::vector<uint8_t>> buffers(4, std::vector<uint8_t>(kSectorSize));
    // Sectors 0 and 9 are good and 6 is bad. readPieces stops at 2, so the piece at sector 2,
    // after the bad one, is not read.
    const uint64_t sectors[] = {0, 9, 6, 2};
    std::vector<platform::ReadPiece> pieces;
    for (size_t i = 0; i < 4; ++i) pieces.push_back({sectors[i] * kSectorSize, buffers[i].data(), kSectorSize});
    EXPECT_EQ(drive->readPieces(pieces), 2u) << "the batch stops at the bad piece";
    EXPECT_EQ(buffers[0], expected(0, kSectorSize));
    EXPECT_EQ(buffers[1], expected(9 * kSectorSize, kSectorSize));
}

TEST_F(FaultyMountTest, NewFaultsAndTheReadLimitHoldPerOpenedHandle) {
    FaultyMount mount(backing_.path());
    const std::string served = mount.servedPath("disk");
    std::vector<uint8_t> sector(kSectorSize);
    auto readSector = [&](const FileDescriptor& file, uint64_t number) {
        return ::pread(file.get(), sector.data(), kSectorSize, static_cast<off_t>(number * kSectorSize)) ==
               static_cast<ssize_t>(kSectorSize);
    };
    // Opened before setFaults, so it keeps the empty fault set the mount started with.
    FileDescriptor before = openFile(served, O_RDONLY);
    DriveFaults limited = failing({{4, 1}});
    // Limit of 2 reads, counted for each opened handle separately.
    limited.readsBeforeFailure = 2;
    mount.setFaults("disk", limited);
    FileDescriptor after = openFile(served, O_RDONLY);
    EXPECT_TRUE(readSector(before, 4)) << "a handle keeps the faults it was opened with";
    EXPECT_FALSE(readSector(after, 4));
    EXPECT_TRUE(readSector(after, 0)) << "the refused read counted as the first";
    EXPECT_FALSE(readSector(after, 0)) << "the third read is past the limit";
    FileDescriptor fresh = openFile(served, O_RDONLY);
    EXPECT_TRUE(readSector(fresh, 0)) << "another handle has reads of its own";
    // Clearing the faults applies to handles opened from now on, so sector 4 reads again.
    mount.setFaults("disk", {});
    EXPECT_TRUE(readSector(openFile(served, O_RDONLY), 4));
}

TEST_F(FaultyMountTest, TheMountGoesWithTheFixtureEvenWhileAFileIsOpen) {
    std::string mountPoint;
    // Declared outside the block so the descriptor outlives the mount.
    FileDescriptor held;
    {
        FaultyMount mount(backing_.path());
        mountPoint = mount.mountPoint();
        EXPECT_TRUE(mounted(mountPoint));
        held = openFile(mount.servedPath("disk"), O_RDONLY);
    }
    // Leaving the block destroyed FaultyMount, which had to unmount even with held still open.
    EXPECT_FALSE(mounted(mountPoint));
    std::vector<uint8_t> sector(kSectorSize);
    EXPECT_EQ(::pread(held.get(), sector.data(), kSectorSize, 0), -1) << "the ended server answers nothing";
}

TEST_F(FaultyMountTest, OnlyRegularFilesOfTheBackingDirectoryAreServed) {
    std::filesystem::create_directory(backing_.file("folder"));
    ::mkfifo(backing_.file("pipe").c_str(), 0644);
    FaultyMount mount(backing_.path());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mount.mountPoint())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"disk"});
    EXPECT_FALSE(std::filesystem::exists(mount.servedPath("pipe")));
}

TEST(FaultyFileSystemTest, AFaultLineThatIsNoFaultStopsItBeforeMounting) {
    TempDir scratch("faulty-fs-arguments");
    std::filesystem::create_directory(scratch.file("mount"));
    // "reed" is no fault kind. The program exits with code 2, names the line and leaves the mount
    // directory unmounted.
    const auto run = runProcess({NVR_FAULTY_FS_PROGRAM, "--fault", "disk reed 3 1", scratch.path(), scratch.file("mount")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("line 1 is not a fault: disk reed 3 1"), std::string::npos) << run.output;
    EXPECT_FALSE(mounted(scratch.file("mount")));
}

struct PlanCase {
    const char* text;
    bool accepted;
};

TEST(FaultPlanTest, LinesThatAreNoFaultAreRefusedWhole) {
    // Lines have the form "file kind value...", where "*" stands for every file; '#' comments and
    // blank lines are allowed. 18446744073709551615 is UINT64_MAX and is accepted. One past it,
    // negatives, non-numbers and wrong value counts are refused, as is a good line followed by a
    // bad one.
    const PlanCase cases[] = {
        {"disk read 3 1\n", true},
        {"# only a comment\n\n", true},
        {"disk write 7 1   # the last sector\n", true},
        {"* reads-before-failure 10\nPhysicalDrive2 read-delay-us 500\n", true},
        {"PhysicalDrive2 fail-delay-us 20000\n", true},
        {"PhysicalDrive2 fail-delay-us\n", false},
        {"disk read 18446744073709551615 1\n", true},
        {"disk reed 0 1\n", false},
        {"disk read 0\n", false},
        {"disk read 1 1 1\n", false},
        {"disk read x 1\n", false},
        {"disk read -1 1\n", false},
        {"disk read 18446744073709551616 1\n", false},
        {"disk reads-before-failure 1 2\n", false},
        {"disk read 3 1\nnonsense\n", false},
    };
    for (const PlanCase& test : cases) {
        // Starts with one entry, "kept". A refused text must leave the size at 1, so good lines
        // before a bad one must not be added either.
        FaultPlan plan{{"kept", failing({{1, 1}})}};
        const auto error = parseFaultPlan(test.text, plan);
        EXPECT_EQ(!error.has_value(), test.accepted) << test.text;
        if (!test.accepted) {
            EXPECT_EQ(plan.size(), 1u) << "nothing of a refused text is added: " << test.text;
        }
    }
}

TEST(FaultPlanTest, AFormattedPlanReadsBackAndCombinesWithTheFaultsOfEveryFile) {
    // The range at UINT64_MAX - 1 checks that the round trip keeps numbers at the top of the
    // range.
    DriveFaults disk = failing({{3, 2}, {UINT64_MAX - 1, 4}}, {{8, 1}});
    disk.readsBeforeFailure = 40;
    DriveFaults every = failing({{0, 1}});
    every.readsBeforeFailure = 12;
    every.readDelay = std::chrono::microseconds(250);
    disk.failDelay = std::chrono::microseconds(30000);
    const FaultPlan plan{{"disk", disk}, {"*", every}};
    FaultPlan readBack;
    // Formatting, parsing back and formatting again must give the same text.
    ASSERT_FALSE(parseFaultPlan(formatFaultPlan(plan), readBack).has_value()) << formatFaultPlan(plan);
    ASSERT_EQ(formatFaultPlan(readBack), formatFaultPlan(plan));
    // faultsOfFile merges "*" into "disk". It puts the "*" read range first, then disk's two (3 in
    // all), and keeps the smaller limit, 12 over 40. readDelay comes from "*" and failDelay from
    // disk.
    const DriveFaults combined = faultsOfFile(readBack, "disk");
    ASSERT_EQ(combined.failingReads.size(), 3u);
    EXPECT_EQ(combined.failingReads[0].first, 0u) << "the faults of every file come first";
    EXPECT_EQ(combined.failingReads[2].first, UINT64_MAX - 1);
    EXPECT_EQ(combined.failingWrites.size(), 1u);
    EXPECT_EQ(combined.readsBeforeFailure, std::optional<uint64_t>(12)) << "the smaller limit";
    EXPECT_EQ(combined.readDelay, std::chrono::microseconds(250));
    EXPECT_EQ(combined.failDelay, std::chrono::microseconds(30000));
    // A file with no entry of its own gets only the "*" faults.
    EXPECT_EQ(faultsOfFile(readBack, "other").failingReads.size(), 1u);
}

TEST(FaultyDrivesTest, DrivesAreLinksToServedFilesWithTheirImagesApart) {
    TempDir devices("faulty-drives-devices");
    DeviceDirectory directory(devices.path());
    FaultyDrives drives(directory);
    // Drive 2 starts blank behind a read fault on sector 1. Drive 5 is first a plain entry filled
    // with the pattern, then handed over with a write fault on sector 0.
    drives.addBlank(2, kImageSectors * kSectorSize, failing({{1, 1}}));
    directory.addBlank(5, kImageSectors * kSectorSize);
    writeImage(directory.entryPath(5));
    drives.takeOver(5, failing({}, {{0, 1}}));

    // Each device entry must now be a symlink to the mount's served file "PhysicalDrive" plus its
    // number.
    for (int number : {2, 5}) {
        EXPECT_TRUE(std::filesystem::is_symlink(directory.entryPath(number)));
        EXPECT_EQ(std::filesystem::read_symlink(directory.entryPath(number)),
                  drives.mount().servedPath("PhysicalDrive" + std::to_string(number)));
    }
    EXPECT_EQ(readWholeFile(drives.imagePath(5)), expected(0, kImageSectors * kSectorSize)) << "the image moved whole";
    auto blank = platform::openDrivePath(directory.entryPath(2), platform::Access::Read, platform::kShareRead);
    auto taken = platform::openDrivePath(directory.entryPath(5), platform::Access::ReadWrite, platform::kShareRead);
    ASSERT_NE(blank, nullptr);
    ASSERT_NE(taken, nullptr);
    std::vector<uint8_t> sector(kSectorSize);
    // Sector 1 is read-faulty on drive 2, and sector 0 is write-faulty on drive 5.
    EXPECT_EQ(blank->readAt(kSectorSize, sector.data(), kSectorSize), -1);
    EXPECT_EQ(taken->writeAt(0, sector.data(), kSectorSize), -1);
    EXPECT_EQ(taken->writeAt(kSectorSize, sector.data(), kSectorSize), static_cast<int64_t>(kSectorSize));
    // The write that passed reached drive 5's image file.
    EXPECT_EQ(readBytes(drives.imagePath(5), kSectorSize, kSectorSize), sector);
    EXPECT_EQ(readBytes(drives.imagePath(2), kSectorSize, kSectorSize), std::vector<uint8_t>(kSectorSize, 0))
        << "the image itself reads without faults";
}

}  // namespace
}  // namespace nvrtest
