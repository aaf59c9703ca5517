// Unread ranges of a rescued image: the list's text, reads that touch an unread byte failing as a
// bad sector does (alone and in batches), and drives of a device directory opened with their list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/unread_ranges.h"
#include "temporary_directory.h"

namespace platform {
namespace {

using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

constexpr size_t kDriveBytes = 8 * kSectorSize;

std::vector<uint8_t> patternBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / kSectorSize);
    return bytes;
}

std::string text(const std::optional<std::vector<ByteRange>>& ranges) {
    return ranges ? formatUnreadRanges(*ranges) : "refused";
}

TEST(UnreadRangesList, ParsesWhatIsWrittenAndRefusesAnythingElse) {
    const struct {
        const char* text;
        const char* parsed;  // the ranges as formatted, or "refused"
    } cases[] = {
        {"", ""},
        {"0 512\n", "0 512\n"},
        {"4096 512\n0 1024\n", "0 1024\n4096 512\n"},             // sorted
        {"0 1024\n512 1024\n1536 10\n", "0 1546\n"},               // overlapping and touching joined
        {"18446744073709551614 1\n", "18446744073709551614 1\n"},  // up to the last byte
        {"0 512", "refused"},                                      // cut before its newline
        {"0 0\n", "refused"},
        {"1\n", "refused"},
        {"1 2 3\n", "refused"},
        {"1  2\n", "refused"},
        {" 1 2\n", "refused"},
        {"-1 2\n", "refused"},
        {"0x10 2\n", "refused"},
        {"a 2\n", "refused"},
        {"0 512\n\n", "refused"},
        {"18446744073709551615 2\n", "refused"},                   // runs past 2^64
        {"99999999999999999999 1\n", "refused"},                   // does not fit
    };
    for (const auto& test : cases) EXPECT_EQ(text(parseUnreadRanges(test.text)), test.parsed) << test.text;
}

// Sector 2 holds an unread byte range that ends inside it; sectors 5 and 6 are unread whole; a
// range beyond the drive's end touches nothing.
class UnreadRangesDriveTest : public ::testing::Test {
protected:
    std::unique_ptr<Drive> drive_ = withUnreadRanges(
        makeMemoryDrive(patternBytes(kDriveBytes)), {{2 * 512 + 100, 10}, {6 * 512, 512}, {5 * 512, 512}, {kDriveBytes + 512, 512}});
};

TEST_F(UnreadRangesDriveTest, AReadTouchingAnUnreadByteFailsAsABadSector) {
    const struct {
        const char* name;
        uint64_t offset;
        size_t count;
        int64_t expected;
        int error;
    } cases[] = {
        {"a read sector", 0, 512, 512, 0},
        {"the sectors before the first range", 0, 1024, 1024, 0},
        {"the sector holding a few unread bytes", 1024, 512, -1, EIO},
        {"a read crossing into it", 512, 1024, -1, EIO},
        {"between the ranges", 3 * 512, 1024, 1024, 0},
        {"unread sectors", 5 * 512, 1024, -1, EIO},
        {"the last sector", 7 * 512, 512, 512, 0},
        {"the whole drive", 0, kDriveBytes, -1, EIO},
        {"crossing the end, the range beyond it untouched", 7 * 512, 2048, 512, 0},
        {"beyond the end", kDriveBytes + 512, 512, 0, 0},
        {"outside the sector rule", 1024, 100, -1, EINVAL},
    };
    const std::vector<uint8_t> drive = patternBytes(kDriveBytes);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<uint8_t> buffer(test.count);
        errno = 0;
        ASSERT_EQ(drive_->readAt(test.offset, buffer.data(), test.count), test.expected);
        if (test.expected < 0) {
            EXPECT_EQ(errno, test.error);
        }
        if (test.expected > 0) {
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + test.expected, drive.begin() + test.offset));
        }
    }
}

TEST_F(UnreadRangesDriveTest, ABatchStopsBeforeThePieceThatTouchesAnUnreadByte) {
    const struct {
        const char* name;
        std::vector<uint64_t> sectors;  // one sector a piece
        size_t whole;
    } cases[] = {
        {"read sectors only", {7, 0, 3}, 3},
        {"an unread sector third", {0, 1, 5, 3}, 2},
        {"an unread sector first", {2, 0}, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::vector<uint8_t>> buffers(test.sectors.size(), std::vector<uint8_t>(512));
        std::vector<ReadPiece> pieces;
        for (size_t i = 0; i < test.sectors.size(); ++i) pieces.push_back({test.sectors[i] * 512, buffers[i].data(), 512});
        errno = 0;
        EXPECT_EQ(drive_->readPieces(pieces), test.whole);
        if (test.whole < pieces.size()) {
            EXPECT_EQ(errno, EIO);
        }
    }
}

TEST_F(UnreadRangesDriveTest, WritesPassThroughAndUnreadBytesStayUnread) {
    const std::vector<uint8_t> sector(512, 0x5A);
    EXPECT_EQ(drive_->writeAt(5 * 512, sector.data(), sector.size()), 512);
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(drive_->readAt(5 * 512, buffer.data(), buffer.size()), -1);
    EXPECT_EQ(drive_->writeAt(4 * 512, sector.data(), sector.size()), 512);
    ASSERT_EQ(drive_->readAt(4 * 512, buffer.data(), buffer.size()), 512);
    EXPECT_EQ(buffer, sector);
    EXPECT_EQ(drive_->length(), static_cast<int64_t>(kDriveBytes));
}

// ---- drives by number in a device directory, with PhysicalDrive<N>.unread beside them ----

class UnreadListTest : public ::testing::Test {
protected:
    void SetUp() override { testing::writeFile(directory_.file("PhysicalDrive1"), patternBytes(kDriveBytes)); }

    TemporaryDirectory directory_;
    ScopedEnvironment environment_{"NVRDISK_DEVICE_DIR", directory_.path()};
};

TEST_F(UnreadListTest, TheListBesideTheDriveIsHonouredAndAnUnusableOneRefusesTheDrive) {
    const std::string list = directory_.file("PhysicalDrive1.unread");
    EXPECT_EQ(unreadRangesPath(1), list);
    std::vector<uint8_t> buffer(512);
    const struct {
        const char* name;
        std::optional<std::string> list;  // nothing: no list
        bool opens;
        int64_t readOfSector3;
    } cases[] = {
        {"no list", std::nullopt, true, 512},
        {"an empty list", "", true, 512},
        {"sector 3 unread", "1536 512\n", true, -1},
        {"another sector unread", "0 512\n", true, 512},
        {"a malformed list", "1536 512 x\n", false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(list);
        if (test.list) testing::writeTextFile(list, *test.list);
        errno = 0;
        const auto drive = openDrive(1, Access::Read, kShareRead);
        ASSERT_EQ(drive != nullptr, test.opens);
        if (!drive) {
            EXPECT_EQ(errno, EIO);
            continue;
        }
        EXPECT_EQ(drive->readAt(3 * 512, buffer.data(), buffer.size()), test.readOfSector3);
    }
}

TEST_F(UnreadListTest, AListThatIsNoFileRefusesTheDriveWithoutWaiting) {
    ASSERT_EQ(::mkfifo(directory_.file("PhysicalDrive1.unread").c_str(), 0600), 0);
    errno = 0;
    EXPECT_EQ(openDrive(1, Access::Read, kShareRead), nullptr);
    EXPECT_EQ(errno, EIO);
}

TEST(UnreadListPath, RealDrivesHaveNoList) {
    ScopedEnvironment unset("NVRDISK_DEVICE_DIR", std::nullopt);
    EXPECT_EQ(unreadRangesPath(1), "");
}

}  // namespace
}  // namespace platform
