// Reading and positioning files of ext2 volumes and whole drives.
#include "api_support.h"

namespace disktest {
namespace {

// Reads files of the fixture's disks through the public file calls.
class FileTest : public ApiTest {};

// The expected bytes of a file region: the pattern of its seed starting at offset, so any slice
// can be compared on its own.
std::vector<uint8_t> Pattern(uint64_t seed, uint64_t offset, uint64_t size) {
    std::vector<uint8_t> bytes(size);
    nvrtest::fillPattern(seed, offset, bytes);
    return bytes;
}

TEST_F(FileTest, WholeFilesReadBackByteForByte) {
    struct Case {
        const char* rname;
        uint64_t seed;
        uint64_t size;
        // The read size that ReadAll uses for each call.
        int32_t piece;
    };
    const Case cases[] = {
        {"/1/0/big.bin", kBigFileSeed, kBigFileSize, 1 << 20},       // 1 KiB blocks, double indirect
        {"/1/0/big.bin", kBigFileSeed, kBigFileSize, 1000},          // pieces that cross every boundary
        {"/1/0/dir/sub/deep.bin", kDeepFileSeed, kDeepFileSize, 333},
        {"/2/0/video/clip.bin", kClipSeed, kClipSize, 1 << 20},      // 4 KiB blocks, double indirect
        {"/2/0/video/clip.bin", kClipSeed, kClipSize, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rname) + " in pieces of " + std::to_string(c.piece));
        // HandleCloser closes the handle when it leaves scope, so each case starts from a fresh
        // handle at position 0.
        HandleCloser file(TQHD_OpenFileByRName(c.rname));
        ASSERT_NE(file.get(), nullptr);
        EXPECT_EQ(TQHD_GetFileLength(file.get()), static_cast<int64_t>(c.size));
        const auto bytes = ReadAll(file.get(), c.piece);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_TRUE(bytes == Pattern(c.seed, 0, c.size));
        // After a whole-file read the position equals the file length.
        EXPECT_EQ(TQHD_GetFileCurrentPosition(file.get()), static_cast<int64_t>(c.size));
    }
}

TEST_F(FileTest, ReadsAcrossBlockAndIndirectBoundaries) {
    HandleCloser file(TQHD_OpenFileByRName("/1/0/big.bin"));
    ASSERT_NE(file.get(), nullptr);
    // Offsets around the ends of the direct blocks (12 KiB) and of the single-indirect range (268 KiB).
    const int32_t offsets[] = {1020, 12 * 1024 - 5, 12 * 1024, 268 * 1024 - 3, 268 * 1024, 299 * 1024 + 1000};
    // Each offset is reached by an absolute seek, so the cases do not depend on one another.
    for (int32_t offset : offsets) {
        SCOPED_TRACE(offset);
        ASSERT_EQ(TQHD_SeekFile(file.get(), offset, 0), TQHD_OK);
        uint8_t buffer[10]{};
        // The read is clamped to the bytes left, so an offset near the end expects fewer than 10.
        const int32_t want = static_cast<int32_t>(std::min<uint64_t>(10, kBigFileSize - offset));
        ASSERT_EQ(TQHD_ReadFile(file.get(), buffer, 10), want);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + want), Pattern(kBigFileSeed, offset, want));
        // The position advances by exactly the bytes returned.
        EXPECT_EQ(TQHD_GetFileCurrentPosition(file.get()), offset + want);
    }
}

TEST_F(FileTest, ReadsStopAtTheEnd) {
    HandleCloser file(TQHD_OpenFileByRName("/1/0/readme.txt"));
    ASSERT_NE(file.get(), nullptr);
    // The buffer starts zeroed, so the text read into it is terminated for EXPECT_STREQ.
    char buffer[100]{};
    // The sizeof of the text array counts its terminating zero, which the file does not hold.
    const int32_t size = sizeof kReadmeText - 1;
    EXPECT_EQ(TQHD_ReadFile(file.get(), buffer, sizeof buffer), size) << "a larger read returns the rest";
    EXPECT_STREQ(buffer, kReadmeText);
    // At the end a further read returns 0, not an error.
    EXPECT_EQ(TQHD_ReadFile(file.get(), buffer, sizeof buffer), 0);
    EXPECT_EQ(TQHD_ReadFile(file.get(), buffer, 0), -1) << "a read of 0 bytes is refused";
    EXPECT_EQ(TQHD_ReadFile(file.get(), nullptr, 10), -1);
}

TEST_F(FileTest, SeeksStayInsideTheFile) {
    HandleCloser file(TQHD_OpenFileByRName("/1/0/dir/sub/deep.bin"));
    ASSERT_NE(file.get(), nullptr);
    const int32_t size = static_cast<int32_t>(kDeepFileSize);
    struct Case {
        int32_t offset;
        int32_t origin;
        int32_t result;
        int64_t position;  // after the seek
    };
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. A refused
    // seek leaves the position unchanged: from size - 10, an offset of 11 from the current
    // position would reach size + 1 and stays at size - 10. Origins 3 and -1 are refused.
    const Case cases[] = {
        {100, 0, TQHD_OK, 100},        {size, 0, TQHD_OK, size},        {size + 1, 0, TQHD_E_PARAM, size},
        {-1, 0, TQHD_E_PARAM, size},   {-size, 2, TQHD_OK, 0},          {1, 2, TQHD_E_PARAM, 0},
        {-size - 1, 2, TQHD_E_PARAM, 0}, {0, 2, TQHD_OK, size},         {-10, 1, TQHD_OK, size - 10},
        {11, 1, TQHD_E_PARAM, size - 10}, {10, 1, TQHD_OK, size},       {-size - 1, 1, TQHD_E_PARAM, size},
        {5, 3, TQHD_E_PARAM, size},    {5, -1, TQHD_E_PARAM, size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
        EXPECT_EQ(TQHD_SeekFile(file.get(), c.offset, c.origin), c.result);
        EXPECT_EQ(TQHD_GetFileCurrentPosition(file.get()), c.position);
    }
}

TEST_F(FileTest, EmptyFileOpensReadsNothingAndSeeksOnlyToZero) {
    HandleCloser file(TQHD_OpenFileByRName("/1/0/empty.txt"));
    ASSERT_NE(file.get(), nullptr);
    // Left uninitialised on purpose: the read must return 0 and write nothing that is checked.
    uint8_t buffer[16];
    EXPECT_EQ(TQHD_GetFileLength(file.get()), 0);
    EXPECT_EQ(TQHD_ReadFile(file.get(), buffer, sizeof buffer), 0);
    EXPECT_EQ(TQHD_SeekFile(file.get(), 0, 0), TQHD_OK);
    // For an empty file, start and end are the same position, so only offset 0 is accepted from
    // either.
    EXPECT_EQ(TQHD_SeekFile(file.get(), 0, 2), TQHD_OK);
    EXPECT_EQ(TQHD_SeekFile(file.get(), 1, 0), TQHD_E_PARAM);
    EXPECT_EQ(TQHD_SeekFile(file.get(), -1, 2), TQHD_E_PARAM);
}

TEST_F(FileTest, FileRNamesFindFilesOnly) {
    struct Case {
        const char* rname;
        bool opens;
    };
    // Names match regardless of case, and a backslash separates names like a slash. "/12/" is
    // drive 12, not drive 1. Directories, empty names, missing files and other drives or volumes
    // open nothing.
    const Case cases[] = {
        {"/1/0/dir/file.nvr", true},  {"/1/0/DIR/FILE.NVR", true}, {"/1/0/dir\\file.nvr", true},
        {"/1/0/readme.txt", true},    {"/12/0/twelve.txt", true},  {"/2/3/p4.txt", true},
        {"/1/0/dir/", false},  // the empty name
        {"/1/0/", false},      {"/1/0/dir", false},  // a directory is not a file
        {"/1/0/missing", false},      {"/3/0/a", false},           {"/1/1/a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rname);
        HandleCloser file(TQHD_OpenFileByRName(c.rname));
        EXPECT_EQ(file.get() != nullptr, c.opens);
    }
}

TEST_F(FileTest, FindRecordsOpenFilesAndDirectoriesAsFiles) {
    HandleCloser root(TQHD_OpenFindFileByRName("/1/0/"));
    TQHD_FIND_DATA first{};
    ASSERT_EQ(TQHD_GetFindFile(root.get(), &first), TQHD_OK);
    TQHD_HANDLE disk = DiskHandle(kMainDisk);
    // Walks the pNext chain of records that TQHD_GetFindFile returned for the root directory.
    for (const TQHD_FIND_DATA* record = &first; record != nullptr; record = record->pNext) {
        SCOPED_TRACE(record->szName);
        HandleCloser file(TQHD_OpenFileByFind(disk, record));
        ASSERT_NE(file.get(), nullptr);
        if (record->lType == TQHD_TYPE_DIRECTORY) {
            // A directory opens as a file holding its own content, which here is at least 1024
            // bytes.
            EXPECT_GE(TQHD_GetFileLength(file.get()), 1024) << "a directory opens as its content";
        }
    }
    TQHD_FIND_DATA bad = first;
    // The copy keeps every field of a valid record but names volume 3, which this disk does not
    // have.
    bad.lVolume = 3;
    EXPECT_EQ(TQHD_OpenFileByFind(disk, &bad), nullptr);
    EXPECT_EQ(TQHD_OpenFileByFind(disk, nullptr), nullptr);
    EXPECT_EQ(TQHD_OpenFileByFind(nullptr, &first), nullptr);
}

class WholeDiskTest : public ApiTest {};

// "/1/" names the whole drive, read as one file equal to its image.
TEST_F(WholeDiskTest, ReadsTheDriveAsOneFile) {
    HandleCloser drive(TQHD_OpenFileByRName("/1/"));
    ASSERT_NE(drive.get(), nullptr);
    const std::string image = Devices().entryPath(kMainDisk);
    const auto expected = ReadWholeFile(image);
    EXPECT_EQ(TQHD_GetFileLength(drive.get()), static_cast<int64_t>(expected.size()));
    const auto bytes = ReadAll(drive.get());
    EXPECT_TRUE(bytes == expected);
    uint8_t sector[512];
    EXPECT_EQ(TQHD_ReadFile(drive.get(), sector, 512), 0) << "at the end";
    // Unlike files on volumes, a whole drive answers -1 for its position.
    EXPECT_EQ(TQHD_GetFileCurrentPosition(drive.get()), -1) << "whole drives do not report their position";
}

TEST_F(WholeDiskTest, SeeksStayInsideTheDrive) {
    HandleCloser drive(TQHD_OpenFileByRName("/2/"));
    ASSERT_NE(drive.get(), nullptr);
    const auto expected = ReadWholeFile(Devices().entryPath(kPlainExt2Disk));
    // The int32 seek offsets limit this drive's image to what fits in int32_t.
    const int32_t length = static_cast<int32_t>(expected.size());
    EXPECT_EQ(TQHD_SeekFile(drive.get(), -512, 2), TQHD_OK);
    uint8_t sector[512];
    ASSERT_EQ(TQHD_ReadFile(drive.get(), sector, 512), 512);
    // Seeking -512 from the end lands on the last sector.
    EXPECT_TRUE(std::equal(sector, sector + 512, expected.end() - 512));
    EXPECT_EQ(TQHD_SeekFile(drive.get(), 1, 2), TQHD_E_PARAM);
    EXPECT_EQ(TQHD_SeekFile(drive.get(), length, 0), TQHD_OK);
    EXPECT_EQ(TQHD_SeekFile(drive.get(), length + 1, 0), TQHD_E_PARAM);
    // From the end, -length relative to the current position returns to 0. The following -1 is
    // refused and leaves the position at 0, so the next read gets the first sector.
    EXPECT_EQ(TQHD_SeekFile(drive.get(), -length, 1), TQHD_OK);
    EXPECT_EQ(TQHD_SeekFile(drive.get(), -1, 1), TQHD_E_PARAM);
    ASSERT_EQ(TQHD_ReadFile(drive.get(), sector, 512), 512);
    EXPECT_TRUE(std::equal(sector, sector + 512, expected.begin()));
}

// Whole-drive reads must be whole sectors starting on a sector boundary: 100 bytes is refused, and
// so is 512 bytes from offset 10.
TEST_F(WholeDiskTest, PartialSectorsAreRefused) {
    HandleCloser drive(TQHD_OpenFileByRName("/1/"));
    uint8_t buffer[1024];
    EXPECT_EQ(TQHD_ReadFile(drive.get(), buffer, 100), -1);
    ASSERT_EQ(TQHD_SeekFile(drive.get(), 10, 0), TQHD_OK);
    EXPECT_EQ(TQHD_ReadFile(drive.get(), buffer, 512), -1);
}

TEST_F(WholeDiskTest, OnlyTheExactDrivePrefixNamesAWholeDrive) {
    HandleCloser twelve(TQHD_OpenFileByRName("/12/"));
    ASSERT_NE(twelve.get(), nullptr);
    EXPECT_EQ(TQHD_GetFileLength(twelve.get()), static_cast<int64_t>(DriveSize(kLongNameDisk)));
    EXPECT_EQ(TQHD_OpenFileByRName("/3/"), nullptr) << "not an NVR disk";
    // "/2/0/" names a file with an empty name, not the drive, and opens nothing.
    EXPECT_EQ(TQHD_OpenFileByRName("/2/0/"), nullptr) << "a file with an empty name";
}

// Any drive opens whole by number, recognised or not (a drive to be rescued may be neither), and
// reads like "/N/"; the system disk and numbers beyond the drives do not.
TEST_F(WholeDiskTest, AnyDriveOpensWholeByNumber) {
    // A blank drive, a foreign drive and an NVR disk all open whole by number.
    for (const int number : {kBlankDrive, kForeignDrive, kMainDisk}) {
        HandleCloser drive(TQHD_OpenWholeDrive(number));
        ASSERT_NE(drive.get(), nullptr) << number;
        const auto expected = ReadWholeFile(Devices().entryPath(number));
        EXPECT_EQ(TQHD_GetFileLength(drive.get()), static_cast<int64_t>(expected.size())) << number;
        EXPECT_TRUE(ReadAll(drive.get()) == expected) << number;
        EXPECT_EQ(TQHD_SeekFile(drive.get(), -512, 2), TQHD_OK);
        uint8_t sector[512];
        EXPECT_EQ(TQHD_ReadFile(drive.get(), sector, 100), -1) << "whole sectors only";
        EXPECT_EQ(TQHD_ReadFile(drive.get(), sector, 512), 512);
        EXPECT_TRUE(std::equal(sector, sector + 512, expected.end() - 512));
    }
    // These numbers are refused just as 24 is.
    for (const int number : {0, -1, 26, 99}) EXPECT_EQ(TQHD_OpenWholeDrive(number), nullptr) << number;
    EXPECT_EQ(TQHD_OpenWholeDrive(24), nullptr) << "no such drive";
}

}  // namespace
}  // namespace disktest
