// nvrdisk --image on the image of a rescued sample disk whose drive failed in a recording's unit
// and in a file's block: with its mapfile (found beside the image or given) the unread bytes fail
// as the bad sectors did, so cat names the offset and export names the damage; without a map the
// same commands read the zeros. The private device folder never outlives the run.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "disk_image_builder.h"
#include "faulty_drives.h"
#include "run_process.h"
#include "running_program.h"
#include "sample_disk_places.h"
#include "sample_recordings.h"

namespace nvrdisk {
namespace {

namespace fs = std::filesystem;

// The drive that is failed and rescued; the rescue command below is given it as the literal "1",
// so the two must change together.
constexpr int kDrive = 1;
// The same file that setup locates on the image by its volume path "/data/pattern-2m.bin", so both
// spellings of the path have to stay in step.
const std::string kDamagedFile = "/1/0/data/pattern-2m.bin";
constexpr uint64_t kDamagedBlock = 700;  // of the damaged file, 1 KiB blocks; its first sector fails

// Reads the whole local file as bytes; a file that cannot be opened yields an empty vector,
// because the failed stream ends the iteration at once.
std::vector<uint8_t> readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every test shares one scratch folder, one sample device directory and one rescue, all built once
// for the suite, so tests only add files beside them and never change the rescued image or its
// map.
class NvrdiskImage : public ::testing::Test {
protected:
    // The order matters: the sample drives are made first, drive 1 is taken over with no faults so
    // its image path is known, the two failing sectors are located in that image, and only then
    // are the faults armed and the rescue run against them.
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<nvrtest::TempDir>("nvrdisk-image");
        const auto made = nvrtest::runProcess({NVRDISK_PROGRAM, "sample", file("devices")});
        ASSERT_TRUE(made.succeeded()) << made.output;
        {
            // The faulty drive's lifetime ends with this block, right after the rescue; everything
            // after it works only on the rescued image and map.
            nvrtest::FaultyDrives drives{nvrtest::DeviceDirectory(file("devices"))};
            drives.takeOver(kDrive, {});
            const std::string image = drives.imagePath(kDrive);
            nvrtest::DriveFaults faults;
            // Each fault is a first sector and a count of 1: one sector in the damaged file's
            // block, and one in the third data unit (index 2) of the first sample recording, which
            // together give the rescue's two bad sectors.
            faults.failingReads.push_back({testing::sectorOfFileBlock(image, "/data/pattern-2m.bin", kDamagedBlock), 1});
            faults.failingReads.push_back({testing::sectorOfUnit(image, sampleRecordings()[0].dataUnits[2]), 1});
            drives.setFaults(kDrive, faults);
            fs::create_directories(file("rescued"));
            // The result is kept rather than asserted here, because a rescue that meets bad
            // sectors exits 1; TheRescueLeftBadSectorsInTheMap checks it.
            rescued_ = nvrtest::runProcess(
                {NVRDISK_PROGRAM, "--devices", file("devices"), "rescue", "1", file("rescued/disk1.img"), file("rescued/disk1.map")});
        }
        // The same image beside a mapfile of each name, given one elsewhere, and without any.
        for (const char* folder : {"dotmap", "given", "nomap", "maps", "tmp"}) fs::create_directories(file(folder));
        // Symlinks give each folder the same image under the name disk1.img, so only the map
        // beside it differs: rescued/ keeps disk1.map (the name without its extension), dotmap/
        // gets disk1.img.map, and given/ and nomap/ have none.
        for (const char* folder : {"dotmap", "given", "nomap"}) fs::create_symlink(file("rescued/disk1.img"), file(std::string(folder) + "/disk1.img"));
        fs::copy_file(file("rescued/disk1.map"), file("dotmap/disk1.img.map"));
        fs::copy_file(file("rescued/disk1.map"), file("maps/run-19.map"));
    }
    // Releasing the TempDir after all tests have run ends the suite's use of the scratch folder.
    static void TearDownTestSuite() { scratch_.reset(); }

    static std::string file(const std::string& name) { return scratch_->file(name); }
    // nvrdisk with its private folders made in the scratch tmp/, to see that none is left.
    static nvrtest::ProcessResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), NVRDISK_PROGRAM);
        return nvrtest::runProcess(arguments, {"TMPDIR=" + file("tmp")});
    }
    // tmp/ holds nothing but the runs' private folders, so any entry after a run is one left
    // behind; tests must therefore write their own outputs elsewhere in the scratch folder.
    static void expectNoFolderLeft(const std::string& after) {
        EXPECT_TRUE(fs::is_empty(file("tmp"))) << "a private folder is left after " << after;
    }
    // The index path of the first sample recording on volume 0 of drive 1, the recording whose
    // unit 2 was failed in setup.
    static std::string damagedRecording() { return "/1/0/" + sampleRecordings()[0].indexPath; }

    static inline std::unique_ptr<nvrtest::TempDir> scratch_;
    static inline nvrtest::ProcessResult rescued_;
};

// Exit code 1 and two bad sectors follow from the two one-sector faults set up before the rescue.
TEST_F(NvrdiskImage, TheRescueLeftBadSectorsInTheMap) {
    EXPECT_EQ(rescued_.exitCode, 1) << rescued_.output;
    EXPECT_TRUE(contains(rescued_.output, "2 bad sectors")) << rescued_.output;
}

// The map, found beside the image or given, makes the unread bytes fail as the drive did.
TEST_F(NvrdiskImage, WithItsMapfileTheUnreadBytesFailAsTheBadSectorsDid) {
    // Each case gives a label for the trace, the options put before every command, and the mapfile
    // path nvrdisk must report having used.
    const struct {
        const char* how;
        std::vector<std::string> options;
        std::string mapfile;
    } cases[] = {
        {"IMAGE minus its extension .map beside it", {"--image", file("rescued/disk1.img")}, file("rescued/disk1.map")},
        {"IMAGE.map beside it", {"--image", file("dotmap/disk1.img")}, file("dotmap/disk1.img.map")},
        {"given with --mapfile", {"--image", file("given/disk1.img"), "--mapfile", file("maps/run-19.map")},
         file("maps/run-19.map")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.how);
        // The case's image options are prepended so the command and its arguments always come
        // after them.
        auto command = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), test.options.begin(), test.options.end());
            return run(arguments);
        };
        const auto listed = command({"list"});
        EXPECT_TRUE(listed.succeeded()) << listed.output;
        EXPECT_TRUE(contains(listed.output, "SAMPLE-NVR-01")) << listed.output;
        // list must name the mapfile it picked and its size, which shows which of the three
        // lookups was taken.
        EXPECT_TRUE(contains(listed.output, "mapfile " + test.mapfile + ": 1024 bytes")) << listed.output;

        const auto shown = command({"cat", kDamagedFile});
        EXPECT_EQ(shown.exitCode, 1);
        // cat must fail with the read error at the start of the damaged block: 700 × 1024 = byte
        // 716800.
        EXPECT_TRUE(contains(shown.output, "TQHD_E_READ")) << shown.output.substr(shown.output.size() - 400);
        EXPECT_TRUE(contains(shown.output, "at byte " + std::to_string(kDamagedBlock * 1024)))
            << shown.output.substr(shown.output.size() - 400);

        // The export target sits in the scratch root, not in tmp/, so it is not taken for a
        // left-behind folder.
        const std::string exported = file("tmp-export.h264");
        const auto export_ = command({"export", damagedRecording(), exported});
        // The export fails with exit code 1 but still writes a partial file, naming the damaged
        // recording and its unreadable unit.
        EXPECT_EQ(export_.exitCode, 1) << export_.output;
        EXPECT_TRUE(contains(export_.output, "damaged: recording " + damagedRecording())) << export_.output;
        EXPECT_TRUE(contains(export_.output, "unit 2 of recording " + damagedRecording() + " cannot be read"))
            << export_.output;
        EXPECT_TRUE(contains(export_.output, "is partial")) << export_.output;

        const auto info = command({"info", damagedRecording()});
        EXPECT_EQ(info.exitCode, 1) << info.output;
        EXPECT_TRUE(contains(info.output, "unit 2 of recording " + damagedRecording() + " cannot be read")) << info.output;

        // An undamaged file, 1 << 20 = 1048576 bytes of seed 1, must still dump whole with a map
        // on the image, so the map fails only the bytes it marks.
        const std::string dumped = file("pattern-1m.bin");
        const auto whole = command({"dump", "/1/0/data/pattern-1m.bin", dumped});
        EXPECT_TRUE(whole.succeeded()) << whole.output;
        EXPECT_EQ(readLocalFile(dumped), nvrtest::patternBytes(1, 1 << 20)) << "an undamaged file reads right";
        // Both outputs are removed so the next case starts clean, and tmp/ must be empty once each
        // case's commands are done.
        fs::remove(dumped);
        fs::remove(exported);
        expectNoFolderLeft(test.how);
    }
}

// Without a map nvrdisk cannot know which zeros were never read: the damaged file reads whole,
// with zeros in the sector the drive could not give.
TEST_F(NvrdiskImage, WithoutAMapTheUnreadBytesReadAsZeros) {
    const std::string dumped = file("nomap-pattern-2m.bin");
    // The same image without any map beside it and without --mapfile, so the bad sector's zeros
    // read as data.
    const auto whole = run({"--image", file("nomap/disk1.img"), "dump", kDamagedFile, dumped});
    EXPECT_TRUE(whole.succeeded()) << whole.output;
    EXPECT_TRUE(contains(whole.output, "without a mapfile")) << whole.output;
    // The file is (2 << 20) + 1234 = 2098386 bytes of seed 2; one 512-byte sector at 700 × 1024 =
    // 716800 is zeroed, matching the single failing sector set up on this block.
    std::vector<uint8_t> expected = nvrtest::patternBytes(2, (2 << 20) + 1234);
    std::fill_n(expected.begin() + kDamagedBlock * 1024, 512, 0);
    EXPECT_EQ(readLocalFile(dumped), expected);
    expectNoFolderLeft("a dump without a map");
}

TEST_F(NvrdiskImage, TwoImagesAreDrivesOneAndTwo) {
    // Two --image options number their images as drives 1 and 2 in the order given; the second is
    // a plain sample device with no map beside it.
    const auto listed = run({"--image", file("rescued/disk1.img"), "--image", file("devices/PhysicalDrive2"), "ls", "/2/0/"});
    EXPECT_TRUE(listed.succeeded()) << listed.output;
    EXPECT_TRUE(contains(listed.output, "disk2.txt")) << listed.output;
    EXPECT_TRUE(contains(listed.output, "drive 2 is " + file("devices/PhysicalDrive2") + ", without a mapfile"))
        << listed.output;
    // With a second image added, cat on drive 1 must still fail at the damaged offset, so the
    // first image keeps its own map.
    const auto first = run({"--image", file("rescued/disk1.img"), "--image", file("devices/PhysicalDrive2"), "cat", kDamagedFile});
    EXPECT_TRUE(contains(first.output, "at byte " + std::to_string(kDamagedBlock * 1024))) << "drive 1 keeps its map";
    expectNoFolderLeft("two images");
}

// Stopped by a signal the command handles (it ends normally) or by one that ends it outright.
TEST_F(NvrdiskImage, ARunEndedByASignalLeavesNoFolder) {
    // For each signal, watch is started through env so that TMPDIR points at the scratch tmp/, and
    // the private folder must exist while it runs and be gone after the stop.
    for (int signal : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal);
        testing::RunningProgram watching(
            {"/usr/bin/env", "TMPDIR=" + file("tmp"), NVRDISK_PROGRAM, "--image", file("rescued/disk1.img"), "watch"});
        // The "for drives" line shows watch is up and has made its folder; a missing line aborts
        // the test before the signal is sent.
        ASSERT_TRUE(watching.waitForLine("for drives")) << watching.output();
        EXPECT_FALSE(fs::is_empty(file("tmp"))) << "the folder is there while the command runs";
        watching.stop(signal);
        expectNoFolderLeft("signal " + std::to_string(signal));
    }
}

// Each case must exit 1, print its own sentence, and leave tmp/ empty even though nvrdisk refuses
// to start its command.
TEST_F(NvrdiskImage, WrongImagesAndMapsAreRefusedAndLeaveNothing) {
    // This map covers only 0x10000 bytes, so its size cannot match the rescued image.
    std::ofstream(file("maps/small.map")) << "0 +\n0 0x10000 +\n";
    std::ofstream(file("maps/garbage.map")) << "not a map\n";
    // A run stopped early leaves the image shorter than the drive its map covers.
    std::ofstream(file("maps/short.img")) << std::string(4096, 'x');
    // This map covers 0x1000 + 0xF000 = 0x10000 = 65536 bytes while the image has 4096, so nvrdisk
    // must suggest extending the image with truncate -s 65536.
    std::ofstream(file("maps/short.map")) << "0 +\n0 0x1000 +\n0x1000 0xF000 ?\n";
    const std::string image = file("rescued/disk1.img");
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {"with --devices", {"--image", image, "--devices", file("devices"), "list"}, "--image and --devices cannot"},
        {"a missing image", {"--image", file("nowhere.img"), "list"}, "the image " + file("nowhere.img") + " cannot be read"},
        {"a folder as image", {"--image", file("maps"), "list"}, "the image " + file("maps") + " is neither"},
        {"a missing mapfile", {"--image", image, "--mapfile", file("maps/none.map"), "list"}, "the mapfile " + file("maps/none.map") + " does not exist"},
        {"a map of another size", {"--image", image, "--mapfile", file("maps/small.map"), "list"}, "is it the mapfile of another image"},
        {"an image shorter than its map", {"--image", file("maps/short.img"), "--mapfile", file("maps/short.map"), "list"},
         "truncate -s 65536 " + file("maps/short.img")},
        {"no mapfile", {"--image", image, "--mapfile", file("maps/garbage.map"), "list"}, "the mapfile " + file("maps/garbage.map") + " cannot be used"},
        {"more mapfiles than images", {"--image", image, "--mapfile", file("rescued/disk1.map"), "--mapfile", file("rescued/disk1.map"), "list"}, "more mapfiles than images"},
        {"a mapfile without an image", {"--mapfile", file("rescued/disk1.map"), "list"}, "give the image too"},
        {"a command that fails", {"--image", image, "cat", "/1/0/nope.txt"}, "TQHD_E_PARAM"},
    };
    for (const auto& test : cases) {
        const auto result = run(test.arguments);
        EXPECT_EQ(result.exitCode, 1) << test.what << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, test.said)) << test.what << "\n" << result.output;
        expectNoFolderLeft(test.what);
    }
}

}  // namespace
}  // namespace nvrdisk
