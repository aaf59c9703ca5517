// The fault-injecting drive over memory and over an image file (which reads batches in one
// system call): which requests its sector ranges refuse, batches cut at the refused piece, the
// read limit, and what it counts.
#include "faulty_drive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "disk_image_builder.h"

namespace nvrtest {
namespace {

using platform::kSectorSize;
using platform::ReadPiece;

// Seed of the pattern. expectedBytes rebuilds the same bytes from any offset, so reads are checked
// without keeping a copy of the drive.
constexpr uint64_t kSeed = 41;
constexpr size_t kDriveSectors = 8;
// With 8 sectors, requestsPassing gives 8 - sectors + 1 results per row.
constexpr size_t kDriveBytes = kDriveSectors * kSectorSize;

enum class Backend { Memory, File };

class FaultyDriveTest : public ::testing::TestWithParam<Backend> {
protected:
    // A drive of pattern bytes behind the given faults.
    std::unique_ptr<FaultyDrive> makeDrive(DriveFaults faults) {
        // For the File backend, each drive gets a fresh image file (numbered by images_), so
        // writes made through one drive never reach the next.
        std::unique_ptr<platform::Drive> inner;
        if (GetParam() == Backend::Memory) {
            inner = platform::makeMemoryDrive(patternBytes(kSeed, kDriveBytes));
        } else {
            const std::string image = directory_.file("image" + std::to_string(++images_));
            const auto bytes = patternBytes(kSeed, kDriveBytes);
            std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), kDriveBytes);
            inner = platform::openDrivePath(image, platform::Access::ReadWrite, platform::kShareRead);
        }
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_NE(inner, nullptr);
        return std::make_unique<FaultyDrive>(std::move(inner), std::move(faults));
    }

    TempDir directory_{"faulty-drive"};
    int images_ = 0;
};

std::vector<uint8_t> expectedBytes(uint64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count);
    fillPattern(kSeed, offset, bytes);
    return bytes;
}

// Runs reads or writes of `sectors` sectors at each start sector; true where one moved every byte.
// A refused request must say EIO.
std::vector<bool> requestsPassing(platform::Drive& drive, bool writing, size_t sectors) {
    std::vector<bool> passed;
    // start + sectors <= kDriveSectors keeps each request inside the drive: one sector gives 8
    // starts, eight sectors give one.
    for (uint64_t start = 0; start + sectors <= kDriveSectors; ++start) {
        const uint64_t offset = start * kSectorSize;
        // Writes carry the pattern bytes already on the drive, so a passing write changes nothing
        // and later rows still read the pattern.
        std::vector<uint8_t> buffer = expectedBytes(offset, sectors * kSectorSize);
        // Cleared so that an EIO left over from an earlier call cannot satisfy the check.
        errno = 0;
        const int64_t result = writing ? drive.writeAt(offset, buffer.data(), buffer.size())
                                       : drive.readAt(offset, buffer.data(), buffer.size());
        // A short count fails the request just as -1 does.
        passed.push_back(result == static_cast<int64_t>(buffer.size()));
        if (result < 0) {
            EXPECT_EQ(errno, EIO) << "at sector " << start;
        } else if (!writing) {
            EXPECT_EQ(buffer, expectedBytes(offset, buffer.size())) << "at sector " << start;
        }
    }
    return passed;
}

using Row = std::vector<bool>;

// Each SectorRange is a first sector and a count. Leaving readsBeforeFailure unset means no read
// limit.
DriveFaults faults(std::vector<SectorRange> failingReads, std::vector<SectorRange> failingWrites = {},
                   std::optional<uint64_t> readsBeforeFailure = std::nullopt) {
    DriveFaults made;
    made.failingReads = std::move(failingReads);
    made.failingWrites = std::move(failingWrites);
    made.readsBeforeFailure = readsBeforeFailure;
    return made;
}

TEST_P(FaultyDriveTest, RangesFailTheWholeRequestsThatTouchThemOfTheirKindOnly) {
    // Reads fail on sectors 2 and 6, writes on 4 and 5. Two-sector reads starting at 1, 2, 5 and 6
    // touch a bad sector, giving row two. Three-sector writes from starts 2 to 5 touch 4 or 5.
    // Read ranges never touch writes, and write ranges never touch reads.
    auto drive = makeDrive(faults({{2, 1}, {6, 1}}, {{4, 2}}));
    EXPECT_EQ(requestsPassing(*drive, false, 1), (Row{true, true, false, true, true, true, false, true}));
    EXPECT_EQ(requestsPassing(*drive, false, 2), (Row{true, false, false, true, true, false, false}));
    EXPECT_EQ(requestsPassing(*drive, false, 8), (Row{false}));
    EXPECT_EQ(requestsPassing(*drive, true, 1), (Row{true, true, true, true, false, false, true, true}));
    EXPECT_EQ(requestsPassing(*drive, true, 3), (Row{true, true, false, false, false, false}));

    // A refused write leaves the drive as it was: nothing of it reaches the wrapped drive.
    const std::vector<uint8_t> zeros(2 * kSectorSize, 0);
    // Sectors 3 and 4 include write-faulty sector 4, so the whole write is refused. Reading back
    // then still shows the pattern in sector 3 as well.
    EXPECT_EQ(drive->writeAt(3 * kSectorSize, zeros.data(), zeros.size()), -1);
    std::vector<uint8_t> after(2 * kSectorSize);
    ASSERT_EQ(drive->readAt(3 * kSectorSize, after.data(), after.size()), static_cast<int64_t>(after.size()));
    EXPECT_EQ(after, expectedBytes(3 * kSectorSize, after.size()));
}

TEST_P(FaultyDriveTest, SectorRuleRefusalsStayTheWrappedDrivesOwn) {
    auto drive = makeDrive(faults({{0, 8}}, {{0, 8}}));
    std::vector<uint8_t> buffer(kSectorSize);
    errno = 0;
    // Offset 1 is not sector aligned, and 100 bytes is not a whole sector. Both come back as
    // EINVAL, not EIO, even though every sector is faulty.
    EXPECT_EQ(drive->readAt(1, buffer.data(), buffer.size()), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(drive->writeAt(0, buffer.data(), 100), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(drive->readAt(0, buffer.data(), 0), 0) << "a request of no bytes touches no sector";
}

struct BatchCase {
    const char* name;
    DriveFaults faults;
    std::vector<uint64_t> pieceSectors;
    size_t expectedWhole;
};

TEST_P(FaultyDriveTest, ABatchIsReadUpToItsFirstRefusedPiece) {
    // Each case gives the faults, the sector of each one-sector piece, and how many leading pieces
    // are read whole. With a limit of 2, the third piece is the third read and is refused. Sector
    // 1 lies in no piece, so all 3 are read.
    const BatchCase cases[] = {
        {"no faults", {}, {0, 3, 7, 5}, 4},
        {"the second piece is bad", faults({{2, 1}}), {0, 2, 7}, 1},
        {"the first piece is bad", faults({{0, 1}}), {0, 2, 7}, 0},
        {"only the last piece is bad", faults({{7, 1}}), {0, 3, 7}, 2},
        {"a bad sector no piece touches", faults({{1, 1}}), {0, 2, 7}, 3},
        {"the read limit falls inside", faults({}, {}, 2), {0, 3, 7, 5}, 2},
    };
    for (const BatchCase& test : cases) {
        SCOPED_TRACE(test.name);
        auto drive = makeDrive(test.faults);
        // Filled with 0xEE so pieces from the first refused one onward can be shown untouched.
        std::vector<std::vector<uint8_t>> buffers(test.pieceSectors.size(), std::vector<uint8_t>(kSectorSize, 0xEE));
        std::vector<ReadPiece> pieces;
        for (size_t i = 0; i < buffers.size(); ++i) {
            pieces.push_back({test.pieceSectors[i] * kSectorSize, buffers[i].data(), kSectorSize});
        }
        errno = 0;
        EXPECT_EQ(drive->readPieces(pieces), test.expectedWhole);
        if (test.expectedWhole < pieces.size()) {
            EXPECT_EQ(errno, EIO);
        }
        for (size_t i = 0; i < buffers.size(); ++i) {
            const auto expected = i < test.expectedWhole ? expectedBytes(pieces[i].offset, kSectorSize)
                                                         : std::vector<uint8_t>(kSectorSize, 0xEE);
            EXPECT_EQ(buffers[i], expected) << "piece " << i << (i < test.expectedWhole ? " read" : " untouched");
        }
    }
}

TEST_P(FaultyDriveTest, AfterTheReadLimitEveryReadFailsAndWritesGoOn) {
    auto drive = makeDrive(faults({}, {}, 3));
    std::vector<uint8_t> buffer(kSectorSize);
    Row served;
    // Limit 3: reads one to three succeed, and the fourth and fifth fail.
    for (int read = 0; read < 5; ++read) served.push_back(drive->readAt(0, buffer.data(), buffer.size()) > 0);
    EXPECT_EQ(served, (Row{true, true, true, false, false}));
    const ReadPiece piece{kSectorSize, buffer.data(), kSectorSize};
    // The single piece is the sixth read, past the limit, giving 6 reads with 3 failed in the
    // counts below.
    EXPECT_EQ(drive->readPieces({&piece, 1}), 0u) << "a batch's pieces count against the limit too";
    // The read limit never applies to writes.
    EXPECT_EQ(drive->writeAt(0, buffer.data(), buffer.size()), static_cast<int64_t>(kSectorSize));
    EXPECT_EQ(drive->counts()->reads.load(), 6u);
    EXPECT_EQ(drive->counts()->failedReads.load(), 3u);
}

TEST_P(FaultyDriveTest, CountsRequestsAndOutlivesTheDrive) {
    auto drive = makeDrive(faults({}, {{1, 1}}));
    // A shared_ptr, so the counts stay valid after drive.reset() below.
    const std::shared_ptr<RequestCounts> counts = drive->counts();
    std::vector<uint8_t> buffer(2 * kSectorSize);
    ASSERT_EQ(drive->readAt(0, buffer.data(), buffer.size()), static_cast<int64_t>(buffer.size()));
    const ReadPiece pieces[] = {{0, buffer.data(), kSectorSize}, {4 * kSectorSize, buffer.data() + kSectorSize, kSectorSize}};
    ASSERT_EQ(drive->readPieces(pieces), 2u);
    EXPECT_EQ(drive->writeAt(0, buffer.data(), buffer.size()), -1);
    EXPECT_EQ(drive->writeAt(4 * kSectorSize, buffer.data(), buffer.size()), static_cast<int64_t>(buffer.size()));
    EXPECT_TRUE(drive->flush());
    EXPECT_EQ(drive->length(), static_cast<int64_t>(kDriveBytes));
    drive.reset();
    // One readAt plus two batch pieces make 3 reads, so each piece counts as one. The write at
    // sector 0 covers faulty sector 1 and is the one failed write.
    EXPECT_EQ(counts->reads.load(), 3u);
    EXPECT_EQ(counts->failedReads.load(), 0u);
    EXPECT_EQ(counts->writes.load(), 2u);
    EXPECT_EQ(counts->failedWrites.load(), 1u);
    EXPECT_EQ(counts->flushes.load(), 1u);
}

TEST_P(FaultyDriveTest, RangesAtTheTopOfTheSectorNumbersDoNotWrap) {
    // Start plus count would pass 2^64 for both ranges. A wrapped end would cover low sectors and
    // fail the single 8-sector request.
    auto drive = makeDrive(faults({{UINT64_MAX - 1, 4}}, {{UINT64_MAX, UINT64_MAX}}));
    EXPECT_EQ(requestsPassing(*drive, false, 8), (Row{true}));
    EXPECT_EQ(requestsPassing(*drive, true, 8), (Row{true}));
}

INSTANTIATE_TEST_SUITE_P(Backends, FaultyDriveTest, ::testing::Values(Backend::Memory, Backend::File),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             // Suffixes the test names with the backend, as ".../Memory" and
                             // ".../File".
                             return info.param == Backend::Memory ? "Memory" : "File";
                         });

}  // namespace
}  // namespace nvrtest
