// Runs the real nvrdisk copy and format on a sample device directory.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "disk_image_builder.h"
#include "faulty_drives.h"
#include "run_process.h"

namespace nvrdisk {
namespace {

// Returns a string so it can be compared directly with a string of zeros or with another drive's
// contents.
std::string readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Copy and format change the drives, so SetUp builds a fresh sample device directory for each test
// rather than once per suite.
class NvrdiskMaintenance : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = std::make_unique<nvrtest::TempDir>("nvrdisk-maintenance");
        const auto made = nvrtest::runProcess({NVRDISK_PROGRAM, "sample", devices()});
        ASSERT_TRUE(made.succeeded()) << made.output;
    }
    std::string devices() const { return scratch_->file("devices"); }
    std::string drive(int number) const { return devices() + "/PhysicalDrive" + std::to_string(number); }
    // HOME is set to the scratch folder, and the copy's bad-run log is expected there, under
    // scratch_->file("原盘.txt").
    nvrtest::ProcessResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {NVRDISK_PROGRAM, "--devices", devices()});
        return nvrtest::runProcess(arguments, {"HOME=" + scratch_->path()});
    }

    std::unique_ptr<nvrtest::TempDir> scratch_;
};

TEST_F(NvrdiskMaintenance, CopyWritesTheWholeDiskAndAsksForConfirmationFirst) {
    const std::string source = readLocalFile(drive(1));
    // The blank target has exactly the source's size.
    nvrtest::DeviceDirectory(devices()).addBlank(9, source.size());
    // Without --yes the copy must fail, mention --yes, and leave drive 9 all zeros.
    const auto unconfirmed = run({"copy", "1", "9"});
    EXPECT_FALSE(unconfirmed.succeeded());
    EXPECT_NE(unconfirmed.output.find("--yes"), std::string::npos) << unconfirmed.output;
    EXPECT_EQ(readLocalFile(drive(9)), std::string(source.size(), '\0')) << "nothing is written unconfirmed";
    const auto copied = run({"copy", "1", "9", "--yes"});
    ASSERT_TRUE(copied.succeeded()) << copied.output;
    EXPECT_NE(copied.output.find("Copied drive 1 onto drive 9"), std::string::npos) << copied.output;
    EXPECT_NE(copied.output.find("chunks"), std::string::npos) << "the status line: " << copied.output;
    EXPECT_TRUE(readLocalFile(drive(9)) == source);
    // Copying a drive onto itself is refused even when confirmed.
    const auto refused = run({"copy", "1", "1", "--yes"});
    EXPECT_FALSE(refused.succeeded());
    EXPECT_NE(refused.output.find("TQHD_E_SAMEDISK"), std::string::npos) << refused.output;
}

TEST_F(NvrdiskMaintenance, CopyCountsAnUnreadableSourceRunAndNamesItsLog) {
    const size_t size = readLocalFile(drive(1)).size();
    nvrtest::DeviceDirectory(devices()).addBlank(9, size);
    // Drive 1 is served by a file system of the test's own, failing for nvrdisk as for any program.
    nvrtest::FaultyDrives faulty{nvrtest::DeviceDirectory(devices())};
    nvrtest::DriveFaults insideTheThirdChunk;
    // One failing run of 3 sectors starting at (20 << 20) / 512 = sector 40960, the sector at byte
    // 20 MiB.
    insideTheThirdChunk.failingReads = {{(20 << 20) / 512, 3}};
    faulty.takeOver(1, insideTheThirdChunk);
    // The copy still succeeds; the unreadable run is counted as one bad run and listed in the log
    // named 原盘.txt.
    const auto copied = run({"copy", "1", "9", "--yes"});
    ASSERT_TRUE(copied.succeeded()) << copied.output;
    EXPECT_NE(copied.output.find("bad runs 1"), std::string::npos) << copied.output;
    EXPECT_NE(copied.output.find("Bad runs are listed in " + scratch_->file("原盘.txt")), std::string::npos)
        << copied.output;
    // No log named 目标盘.txt may be mentioned, because no write to drive 9 failed.
    EXPECT_EQ(copied.output.find("目标盘.txt"), std::string::npos) << "the target took every write: " << copied.output;
}

TEST_F(NvrdiskMaintenance, FormatShowsTheDiskAndLeavesItEmptyAndNameless) {
    // After formatting, drive 2's volume must still list, while list no longer shows drive 2 with
    // the sample disk's name.
    const auto formatted = run({"format", "2", "--yes"});
    ASSERT_TRUE(formatted.succeeded()) << formatted.output;
    EXPECT_NE(formatted.output.find("Drive 2: NVR disk \"SAMPLE-NVR-01\""), std::string::npos) << formatted.output;
    EXPECT_NE(formatted.output.find("Programs using it: none"), std::string::npos) << formatted.output;
    EXPECT_NE(formatted.output.find("Formatted drive 2."), std::string::npos) << formatted.output;
    const auto listed = run({"ls", "/2/0/"});
    ASSERT_TRUE(listed.succeeded()) << listed.output;
    const auto names = run({"list"});
    EXPECT_NE(names.output.find("drive 1  \"SAMPLE-NVR-01\""), std::string::npos) << names.output;
    EXPECT_EQ(names.output.find("drive 2  \"SAMPLE-NVR-01\""), std::string::npos) << names.output;
}

}  // namespace
}  // namespace nvrdisk
