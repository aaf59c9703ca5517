// nvrdisk rescue on drives that fail for every program (served through the fault-serving file
// system): every good byte reaches the image and every bad sector stays zero and is '-' in the
// mapfile; runs stopped by SIGINT or SIGKILL resume to the same image; maps written by GNU
// ddrescue resume here and ours resume ddrescue; the refusals that protect a user's files.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include "disk_image_builder.h"
#include "faulty_drives.h"
#include "rescue/mapfile.h"
#include "run_process.h"
#include "running_program.h"

namespace nvrdisk {
namespace {

// 8 MiB per drive, which is 16384 sectors of 512 bytes; the last bad range starts at sector 16383.
constexpr uint64_t kDriveBytes = 8u << 20;
// One seed feeds patternBytes both when filling the drives and when checking images, so both sides
// compute the same bytes.
constexpr uint64_t kSeed = 19;
constexpr int kFailing = 1;  // bad sectors, slow reads
constexpr int kClean = 2;

// Bad sectors: a cluster, a single sector, and the drive's last sector.
const std::vector<nvrtest::SectorRange> kBadSectors = {{3000, 40}, {9001, 1}, {kDriveBytes / 512 - 1, 1}};

// Each range is half-open, [first, first + count): {3000, 40} covers sectors 3000 through 3039, 42
// bad sectors in all.
bool isBad(uint64_t sector) {
    for (const auto& range : kBadSectors)
        if (sector >= range.first && sector < range.first + range.count) return true;
    return false;
}

// Reading through stream-buffer iterators returns an empty vector for a file that cannot be
// opened, so a missing image fails the size check instead of throwing.
std::vector<uint8_t> readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Turns loadMapfile's empty result into an exception carrying its error text, so a test that reads
// an unreadable map stops with the reason instead of using a default map.
rescue::RescueMap readMap(const std::string& path) {
    std::string error;
    auto map = rescue::loadMapfile(path, error);
    if (!map) throw std::runtime_error("no map at " + path + ": " + error);
    return *map;
}

class NvrdiskRescue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<nvrtest::TempDir>("nvrdisk-rescue");
        std::filesystem::create_directories(devices());
        // Drive 0 is a plain blank 1 MiB file; only drives 1 and 2 go through the fault-serving
        // drives.
        nvrtest::DeviceDirectory(devices()).addBlank(0, 1 << 20);
        drives_ = std::make_unique<nvrtest::FaultyDrives>(nvrtest::DeviceDirectory(devices()));
        nvrtest::DriveFaults failing;
        failing.failingReads = kBadSectors;
        failing.readDelay = std::chrono::microseconds(300);  // slow enough to be stopped part-way
        failing.failDelay = std::chrono::microseconds(2000);
        // Both drives get the same pattern, so one expected image serves both and only drive 1's
        // faults tell them apart.
        for (int number : {kFailing, kClean}) {
            drives_->addBlank(number, kDriveBytes, number == kFailing ? failing : nvrtest::DriveFaults{});
            // Opening with in|out rewrites the blank file in place without truncating it, so its
            // size stays kDriveBytes.
            std::ofstream image(drives_->imagePath(number), std::ios::binary | std::ios::in | std::ios::out);
            const auto bytes = nvrtest::patternBytes(kSeed, kDriveBytes);
            image.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    // Released in reverse order of creation: the drives before the scratch directory they were
    // made in.
    static void TearDownTestSuite() {
        drives_.reset();
        scratch_.reset();
    }

    static std::string devices() { return scratch_->file("devices"); }
    static std::string file(const std::string& name) { return scratch_->file(name); }
    // Kept apart from rescueDrive so RunningProgram can start the same command and stop it
    // part-way; extra options go after the mapfile.
    static std::vector<std::string> rescueCommand(int drive, const std::string& name, std::vector<std::string> more = {}) {
        std::vector<std::string> command = {NVRDISK_PROGRAM, "--devices", devices(), "rescue", std::to_string(drive),
                                            file(name + ".img"), file(name + ".map")};
        command.insert(command.end(), more.begin(), more.end());
        return command;
    }
    static nvrtest::ProcessResult rescueDrive(int drive, const std::string& name, std::vector<std::string> more = {}) {
        return nvrtest::runProcess(rescueCommand(drive, name, std::move(more)));
    }

    // The image holds the drive's bytes where they could be read and zeros in the bad sectors.
    static void expectTheRescuedImage(const std::string& name) {
        const auto image = readLocalFile(file(name + ".img"));
        ASSERT_EQ(image.size(), kDriveBytes);
        const auto drive = nvrtest::patternBytes(kSeed, kDriveBytes);
        uint64_t wrong = 0;
        // The inner loop breaks at a sector's first wrong byte, so `wrong` counts sectors, not
        // bytes; a bad sector must read as all zeros.
        for (uint64_t sector = 0; sector < kDriveBytes / 512; ++sector) {
            for (uint64_t at = sector * 512; at < (sector + 1) * 512; ++at) {
                if (image[at] != (isBad(sector) ? 0 : drive[at])) {
                    ++wrong;
                    break;
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << "sectors whose bytes are wrong in " << name;
    }
    // Every sector of every block must agree with isBad, and every block that is not Finished must
    // be BadSector, so no untried or half-tried areas may remain.
    static void expectTheBadSectorsMapped(const std::string& name) {
        const rescue::RescueMap map = readMap(file(name + ".map"));
        // The map must cover exactly the drive's 8 MiB, no more and no less.
        EXPECT_EQ(map.size(), kDriveBytes);
        for (const rescue::Block& block : map.blocks()) {
            const bool bad = block.status != rescue::BlockStatus::Finished;
            // Block bounds are turned into sectors by dividing by 512, so a block that ends
            // mid-sector is checked only up to its last whole sector.
            for (uint64_t sector = block.position / 512; sector < block.end() / 512; ++sector)
                ASSERT_EQ(isBad(sector), bad) << "sector " << sector << " is '" << static_cast<char>(block.status) << "'";
            if (bad) EXPECT_EQ(block.status, rescue::BlockStatus::BadSector);
        }
    }

    static inline std::unique_ptr<nvrtest::TempDir> scratch_;
    static inline std::unique_ptr<nvrtest::FaultyDrives> drives_;
};

TEST_F(NvrdiskRescue, EveryGoodByteIsRescuedAndEveryBadSectorStaysZeroAndIsMarked) {
    const auto result = rescueDrive(kFailing, "failing");
    // Exit code 1 marks a partial image, while the clean drive's run exits 0.
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("the image is partial"), std::string::npos) << result.output;
    // 40 + 1 + 1 = 42 sectors from kBadSectors.
    EXPECT_NE(result.output.find("42 bad sectors"), std::string::npos) << result.output;
    expectTheRescuedImage("failing");
    expectTheBadSectorsMapped("failing");
    // The hash taken in part as the image was written and in part read back is the image's.
    const std::string digest = nvrtest::runProcess({"sha256sum", file("failing.img")}).output.substr(0, 64);
    EXPECT_NE(result.output.find("SHA-256 " + digest), std::string::npos) << result.output;
    const auto listed = nvrtest::runProcess({"ddrescuelog", "-t", file("failing.map")});
    // Exit code 127 is taken to mean ddrescuelog is not installed, and the map check is then
    // skipped.
    if (listed.exitCode != 127) EXPECT_TRUE(listed.succeeded()) << listed.output;
}

TEST_F(NvrdiskRescue, ACleanDriveGivesItsImageAndTheImagesSha256) {
    const auto result = rescueDrive(kClean, "clean");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(readLocalFile(file("clean.img")) == nvrtest::patternBytes(kSeed, kDriveBytes));
    const auto summed = nvrtest::runProcess({"sha256sum", file("clean.img")});
    const std::string digest = summed.output.substr(0, 64);
    EXPECT_NE(result.output.find("SHA-256 " + digest), std::string::npos) << result.output;
    // The side file must begin with the same 64-digit digest that was printed.
    const auto side = readLocalFile(file("clean.img.sha256"));
    EXPECT_EQ(std::string(side.begin(), side.begin() + 64), digest);
}

// Stopped at random moments, by Ctrl-C or by a kill that gives it no chance to save, a run
// resumes from its mapfile to the image and map of an uninterrupted run.
TEST_F(NvrdiskRescue, RunsStoppedAtRandomPointsResumeToTheSameImage) {
    // A fixed seed makes the stop times and file names repeat from one test run to the next.
    std::mt19937 random(5);
    for (int signal : {SIGINT, SIGKILL, SIGINT, SIGKILL}) {
        // Each signal round gets fresh files, for example "stopped-2-NNN" for SIGINT, so no round
        // resumes another round's map.
        const std::string name = "stopped-" + std::to_string(signal) + "-" + std::to_string(random() % 1000);
        // Three stops in a row on one name, so each later run resumes the map that the run before
        // it left.
        for (int stop = 0; stop < 3; ++stop) {
            testing::RunningProgram running(rescueCommand(kFailing, name));
            // The wait is between 50 and 449 ms, within a run slowed by the 300 µs read delay.
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
            running.stop(signal);
        }
        // A last run without interruption must end with the same image and map as a run that was
        // never stopped.
        const auto finished = rescueDrive(kFailing, name);
        EXPECT_EQ(finished.exitCode, 1) << finished.output;
        expectTheRescuedImage(name);
        expectTheBadSectorsMapped(name);
    }
}

TEST_F(NvrdiskRescue, AMapfileOfDdrescueResumesHereAndOursResumesDdrescue) {
    if (nvrtest::runProcess({"ddrescue", "--version"}).exitCode == 127) GTEST_SKIP() << "ddrescue is missing";
    // The device entry is a symlink to the served file, so ddrescue reads through the same faults
    // as nvrdisk.
    const std::string served = std::filesystem::read_symlink(devices() + "/PhysicalDrive" + std::to_string(kFailing));
    // ddrescue stops after the first 2 MiB; we go on from its map.
    const auto theirs = nvrtest::runProcess({"ddrescue", "--size=2097152", served, file("theirs-first.img"), file("theirs-first.map")});
    // 8 MiB − 2 MiB = 6291456 bytes still untried shows that ddrescue stopped at 2 MiB and that
    // its map loads here.
    ASSERT_EQ(readMap(file("theirs-first.map")).totals().nonTried, kDriveBytes - (2u << 20)) << theirs.output;
    const auto ours = rescueDrive(kFailing, "theirs-first");
    EXPECT_EQ(ours.exitCode, 1) << ours.output;
    expectTheRescuedImage("theirs-first");
    expectTheBadSectorsMapped("theirs-first");

    // We stop part-way; ddrescue goes on from our map.
    testing::RunningProgram running(rescueCommand(kFailing, "ours-first"));
    // Stopped once it has begun (its mapfile is written before the first read). A guard against
    // a program that never starts, not a timing check.
    for (int step = 0; step < 3000 && !std::filesystem::exists(file("ours-first.map")); ++step)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The extra wait lets some reads land in the map before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    running.stop(SIGINT);
    ASSERT_TRUE(std::filesystem::exists(file("ours-first.map")));
    const auto resumed = nvrtest::runProcess({"ddrescue", served, file("ours-first.img"), file("ours-first.map")});
    // ddrescue is expected to exit 0 even though bad sectors remain, unlike nvrdisk's exit code 1.
    EXPECT_TRUE(resumed.exitCode == 0) << resumed.output;
    expectTheRescuedImage("ours-first");
    expectTheBadSectorsMapped("ours-first");
}

TEST_F(NvrdiskRescue, RefusalsThatKeepAUsersFilesSafe) {
    // 14 bytes, the length of "someone's file", checked again after all refusals.
    std::ofstream(file("someones.img")) << "someone's file";
    const struct {
        const char* what;
        std::vector<std::string> command;
        std::string said;
    } cases[] = {
        {"an existing image without its mapfile",
         {NVRDISK_PROGRAM, "--devices", devices(), "rescue", "2", file("someones.img"), file("someones.map")},
         "exists and"},
        {"a read size that is no whole number of sectors",
         {NVRDISK_PROGRAM, "--devices", devices(), "rescue", "2", file("x.img"), file("x.map"), "--max-read", "1000"},
         "--max-read 1000"},
        {"a read size that wraps around when counted in bytes",
         {NVRDISK_PROGRAM, "--devices", devices(), "rescue", "2", file("w.img"), file("w.map"), "--max-read",
          "17592186044480MiB"},
         "--max-read 17592186044480MiB"},
        {"drive 0", {NVRDISK_PROGRAM, "--devices", devices(), "rescue", "0", file("y.img"), file("y.map")}, "drive 0"},
        {"a missing drive", {NVRDISK_PROGRAM, "--devices", devices(), "rescue", "9", file("z.img"), file("z.map")},
         "drive 9 cannot be opened"},
        {"the drive itself as the image",
         {NVRDISK_PROGRAM, "--devices", devices(), "rescue", "2", devices() + "/PhysicalDrive2", file("self.map"), "--force"},
         "is drive 2 itself"},
        {"the image as the mapfile",
         {NVRDISK_PROGRAM, "--devices", devices(), "rescue", "2", file("same"), file("same")}, "name the same file"},
    };
    // Each refusal must exit 1 and name the problem in its output.
    for (const auto& entry : cases) {
        const auto result = nvrtest::runProcess(entry.command);
        EXPECT_EQ(result.exitCode, 1) << entry.what << "\n" << result.output;
        EXPECT_NE(result.output.find(entry.said), std::string::npos) << entry.what << "\n" << result.output;
    }
    EXPECT_EQ(readLocalFile(file("someones.img")).size(), 14u) << "untouched";
    // The map describes an area of 0x10000000 bytes, far larger than drive 2's 8 MiB, so rescue
    // must not resume from it.
    std::ofstream(file("big.map")) << "0 +\n0 0x10000000 +\n";
    const auto larger = nvrtest::runProcess(
        {NVRDISK_PROGRAM, "--devices", devices(), "rescue", "2", file("big.img"), file("big.map")});
    EXPECT_NE(larger.output.find("mapfile of another drive"), std::string::npos) << larger.output;
}

}  // namespace
}  // namespace nvrdisk
