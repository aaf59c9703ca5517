// nvrdisk on a sample disk whose drive fails on chosen sectors for every program (served through
// the fault-serving file system), directly and through a real halvex: a read that fails is
// reported with the byte that could not be read and a non-zero status, and no output file is left
// looking complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <memory>
#include <thread>

#include "faulty_drives.h"
#include "disk_image_builder.h"
#include "recording_builder.h"
#include "run_process.h"
#include "running_program.h"
#include "sample_disk_places.h"
#include "sample_recordings.h"

namespace nvrdisk {
namespace {

// The one drive that is taken over and given faults; every nvrdisk path here starts with /1/.
constexpr int kDrive = 1;

std::vector<uint8_t> readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Where the faults lie: one bad stretch for each case, all set before any program opens the drive
// (the service keeps its drive handle, and a handle keeps the faults it was opened with).
struct BadPlaces {
    uint64_t fileSector = 0;       // block 700 of /data/pattern-2m.bin
    uint64_t directorySector = 0;  // the first block of /docs
    uint64_t exportSector = 0;     // the third unit of the first sample recording
    uint64_t infoSector = 0;       // the first unit of the second sample recording
    uint64_t inodeSector = 0;      // the inode table sector holding inode 300, in /many/
    // The lowest bad sector, where the whole-drive dump test expects the first read failure.
    uint64_t first() const { return std::min({fileSector, directorySector, exportSector, infoSector, inodeSector}); }
};

// The parameter picks the mode: false runs nvrdisk on the device directory itself, true through
// the halvex service. Both modes share the one set of faults, the one service and the one scratch
// directory.
class NvrdiskOnAFailingDisk : public ::testing::TestWithParam<bool> {
protected:
    // Order matters. The sample is made first and the drive is taken over with no faults. The bad
    // sectors are then located in its image, and only after the faults are set does the service
    // start, so its drive handle carries them.
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<nvrtest::TempDir>("nvrdisk-failing");
        const auto made = nvrtest::runProcess({NVRDISK_PROGRAM, "sample", devices()});
        ASSERT_TRUE(made.succeeded()) << made.output;
        drives_ = std::make_unique<nvrtest::FaultyDrives>(nvrtest::DeviceDirectory(devices()));
        drives_->takeOver(kDrive, {});
        places_.fileSector = sectorOfFileBlock("/data/pattern-2m.bin", 700);
        places_.directorySector = sectorOfFileBlock("/docs", 0);
        places_.exportSector = sectorOfUnit(sampleRecordings()[0].dataUnits[2]);
        places_.infoSector = sectorOfUnit(sampleRecordings()[1].dataUnits[0]);
        places_.inodeSector = sectorOfInode(300);
        nvrtest::DriveFaults faults;
        for (uint64_t sector : {places_.fileSector, places_.exportSector, places_.infoSector, places_.inodeSector})
            faults.failingReads.push_back({sector, 1});
        faults.failingReads.push_back({places_.directorySector, 2});
        drives_->setFaults(kDrive, faults);
        startService();
    }
    static void TearDownTestSuite() {
        // Teardown runs in reverse order of setup: the service is stopped before the drives it
        // opened are released.
        if (service_) service_->stop(SIGTERM);
        service_.reset();
        drives_.reset();
        scratch_.reset();
    }

    static std::string devices() { return scratch_->file("devices"); }
    static std::string runtime() { return scratch_->file("runtime"); }

    static void startService() {
        std::error_code ignored;
        // An empty device directory: through the service, nvrdisk has no drive of its own. It may
        // already exist, so the error is ignored.
        std::filesystem::create_directories(scratch_->file("user-devices"), ignored);
        service_ = std::make_unique<testing::RunningProgram>(std::vector<std::string>{
            "/usr/bin/env", "NVRDISK_DEVICE_DIR=" + devices(), HALVEX_PROGRAM, "--runtime-dir", runtime()});
        // A guard against a service that never comes up, not a timing check.
        const std::string socket = runtime() + "/TQ_CS_SVC_CM_SH_CLASS";
        // Waits at most 3000 × 10 ms, 30 seconds, for the service's socket to appear.
        for (int step = 0; step < 3000 && !std::filesystem::exists(socket); ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(socket)) << service_->output();
    }

    // Runs nvrdisk directly, or as an ordinary user would: through the service (a device
    // directory without drive 0).
    static nvrtest::ProcessResult run(std::vector<std::string> arguments) {
        const bool throughService = GetParam();
        arguments.insert(arguments.begin(),
                         {NVRDISK_PROGRAM, "--devices", throughService ? scratch_->file("user-devices") : devices()});
        // The runtime directory tells nvrdisk where the service's socket is; HOME points into the
        // scratch directory.
        return nvrtest::runProcess(arguments, {"NVRDISK_RUNTIME_DIR=" + runtime(), "HOME=" + scratch_->path()});
    }
    static std::string outputFile(const std::string& name) {
        // Both modes write into the same scratch directory, so the prefix keeps each mode from
        // overwriting the other's outputs.
        return scratch_->file((GetParam() ? "service-" : "direct-") + name);
    }

    static std::string driveImage() { return drives_->imagePath(kDrive); }
    static std::vector<uint8_t> image(uint64_t offset, size_t count) {
        return testing::imageBytes(driveImage(), offset, count);
    }
    // Sector lookups read the drive image directly, which is why they run in setup before the
    // faults are set.
    static uint64_t sectorOfFileBlock(const std::string& path, uint64_t block) {
        return testing::sectorOfFileBlock(driveImage(), path, block);
    }
    static uint64_t sectorOfInode(uint32_t inode) { return testing::sectorOfInode(driveImage(), inode); }
    static uint64_t sectorOfUnit(uint32_t unit) { return testing::sectorOfUnit(driveImage(), unit); }

    static inline std::unique_ptr<nvrtest::TempDir> scratch_;
    static inline std::unique_ptr<nvrtest::FaultyDrives> drives_;
    static inline std::unique_ptr<testing::RunningProgram> service_;
    static inline BadPlaces places_;
};

TEST_P(NvrdiskOnAFailingDisk, DumpAndCatOfAFileStopAtTheBadBlockAndNameIt) {
    const std::string file = "/data/pattern-2m.bin";
    const std::string target = outputFile("pattern.bin");
    const auto dumped = run({"dump", "/1/0" + file, target});
    EXPECT_FALSE(dumped.succeeded()) << dumped.output;
    EXPECT_NE(dumped.output.find("TQHD_E_READ"), std::string::npos) << dumped.output;
    // Byte 716800 is block 700 × 1024, the first byte of the bad block. The .part file must hold
    // exactly the pattern bytes before it, while nothing takes the final name.
    EXPECT_NE(dumped.output.find("at byte 716800 of 2098386"), std::string::npos) << dumped.output;
    EXPECT_FALSE(exists(target)) << "no file under the wanted name";
    EXPECT_EQ(readLocalFile(target + ".part"), nvrtest::patternBytes(2, 716800)) << "the bytes before the bad block";
    EXPECT_NE(dumped.output.find(target + ".part"), std::string::npos) << dumped.output;

    const auto shown = run({"cat", "/1/0" + file});
    EXPECT_FALSE(shown.succeeded());
    EXPECT_NE(shown.output.find("at byte 716800"), std::string::npos);
}

TEST_P(NvrdiskOnAFailingDisk, DumpOfTheWholeDriveNamesTheFirstBadSector) {
    const uint64_t bad = places_.first();
    const std::string target = outputFile("drive.img");
    const auto dumped = run({"dump", "/1/", target});
    EXPECT_FALSE(dumped.succeeded()) << dumped.output;
    // Sectors are 512 bytes, so the error names the first byte of the lowest bad sector, and the
    // .part file matches the image up to it.
    EXPECT_NE(dumped.output.find("at byte " + std::to_string(bad * 512) + " of"), std::string::npos) << dumped.output;
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(readLocalFile(target + ".part"), image(0, bad * 512)) << "every sector before the bad one";
}

TEST_P(NvrdiskOnAFailingDisk, ExportOverAnUnreadableUnitFailsAndInfoSaysWhatIsUnknown) {
    const nvrtest::RecordingPlan recording = sampleRecordings().front();
    const std::string rname = "/1/0/" + recording.indexPath;
    const std::string target = outputFile("export.stream");
    const auto exported = run({"export", rname, target});
    EXPECT_FALSE(exported.succeeded()) << exported.output;
    // The bad sector lies in unit 2, and units are 65536 bytes here, so a stream export stops at
    // byte 131072. The .part file holds the first two units of the expected stream.
    EXPECT_NE(exported.output.find("at byte " + std::to_string(2 * 65536)), std::string::npos) << exported.output;
    EXPECT_FALSE(exists(target));
    const std::vector<uint8_t> expected = nvrtest::expectedStream(recording);
    EXPECT_EQ(readLocalFile(target + ".part"), std::vector<uint8_t>(expected.begin(), expected.begin() + 2 * 65536));

    // The second recording's first unit is unreadable, so info cannot tell the payload length, and
    // it fails.
    const auto info = run({"info", "/1/0/" + sampleRecordings()[1].indexPath});
    EXPECT_FALSE(info.succeeded()) << info.output;
    EXPECT_NE(info.output.find("payload length  unknown"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("TQHD_E_READ"), std::string::npos) << info.output;
}

// The video formats and info read around an unreadable unit: it is named with its stream bytes,
// the rest is taken, and the status says the result is partial.
TEST_P(NvrdiskOnAFailingDisk, VideoExportAndInfoGoOnBehindAnUnreadableUnitAndSayTheyArePartial) {
    const nvrtest::RecordingPlan recording = sampleRecordings().front();
    const std::string rname = "/1/0/" + recording.indexPath;
    // Unit 2 up to its end or the payload's, whichever comes first.
    const std::string unitBytes =
        "stream bytes 131072.." + std::to_string(std::min<uint64_t>(3 * 65536, recording.payloadLength) - 1);
    const std::string named = "damaged: recording " + rname + ", " + unitBytes + ": unit 2 of recording " + rname +
                              " cannot be read";
    const std::string target = outputFile("export.h264");
    const auto exported = run({"export", rname, target});
    EXPECT_FALSE(exported.succeeded()) << exported.output;
    EXPECT_NE(exported.output.find(named), std::string::npos) << exported.output;
    EXPECT_NE(exported.output.find("nvrdisk: the export of " + rname + " is partial"), std::string::npos)
        << exported.output;
    // Unlike the stream export above, a partial video export keeps its output under the final
    // name.
    EXPECT_TRUE(exists(target)) << "what could be read is written under its name";

    const auto info = run({"info", rname});
    EXPECT_FALSE(info.succeeded()) << info.output;
    EXPECT_NE(info.output.find(unitBytes + ": unit 2 of recording " + rname + " cannot be read"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("payload of " + rname + " has"), std::string::npos) << info.output;
}

TEST_P(NvrdiskOnAFailingDisk, ADirectoryWithAnUnreadableBlockIsAnErrorNotAnEmptyListing) {
    // An unreadable directory block must be reported as a read error, never as an empty listing or
    // a missing name.
    const auto listed = run({"ls", "/1/0/docs/"});
    EXPECT_FALSE(listed.succeeded()) << listed.output;
    EXPECT_EQ(listed.output.find("notes.txt"), std::string::npos);
    EXPECT_NE(listed.output.find("TQHD_E_READ: cannot read directory /1/0/docs/"), std::string::npos)
        << "a read failure, not a missing name: " << listed.output;
    const auto shown = run({"cat", "/1/0/docs/notes.txt"});
    EXPECT_FALSE(shown.succeeded());
    EXPECT_NE(shown.output.find("cannot read directory /1/0/docs/"), std::string::npos) << shown.output;
}

TEST_P(NvrdiskOnAFailingDisk, AListingWithEntriesThatCannotBeReadIsNamedPartial) {
    const auto listed = run({"ls", "/1/0/many/"});
    EXPECT_FALSE(listed.succeeded()) << listed.output;
    // Only part of /many/ is unreadable, through inode 300, so the listing shows the readable
    // entries and fails with a partial notice. The entry whose inode cannot be read is still
    // named, as entry-279.txt.
    EXPECT_NE(listed.output.find("entry-000.txt"), std::string::npos) << "the readable entries are shown";
    EXPECT_NE(listed.output.find("TQHD_E_READ: the listing is partial"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("entry-279.txt"), std::string::npos) << "inode 300 is named: " << listed.output;
}

// Each test runs twice, with instances named Direct and ThroughTheService.
INSTANTIATE_TEST_SUITE_P(Modes, NvrdiskOnAFailingDisk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) { return mode.param ? "ThroughTheService" : "Direct"; });

}  // namespace
}  // namespace nvrdisk
