// Recordings through the real nvrdisk on a sample device directory: every sample recording
// exports to the expected bytes and passes the frame check, info and ls show its times and
// lengths, probe answers in words.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "disk_image_builder.h"
#include "nvr/byte_reader.h"
#include "run_process.h"
#include "sample_devices.h"
#include "sample_recordings.h"

namespace nvrdisk {
namespace {

std::vector<uint8_t> readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

uint64_t entriesOf(const nvrtest::RecordingPlan& recording) {
    return (nvrtest::expectedIndxTable(recording).size() - 16) / 20;
}

class NvrdiskRecordings : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sample_ = std::make_unique<testing::SampleDevices>("nvrdisk-recordings");
        ASSERT_TRUE(sample_->made().succeeded()) << sample_->made().output;
    }
    static void TearDownTestSuite() { sample_.reset(); }
    static nvrtest::ProcessResult run(std::vector<std::string> arguments) { return sample_->run(std::move(arguments)); }
    static std::string outputFile(const std::string& name) { return sample_->file(name); }

    static inline std::unique_ptr<testing::SampleDevices> sample_;
};

TEST_F(NvrdiskRecordings, EverySampleRecordingExportsToItsExpectedBytesAndPassesTheFrameCheck) {
    const auto recordings = sampleRecordings();
    ASSERT_EQ(recordings.size(), 6u);
    for (const nvrtest::RecordingPlan& recording : recordings) {
        SCOPED_TRACE(recording.indexPath);
        // `check` takes .264/.265 names; a .264 name alone would ask for the H.264 elementary stream.
        const std::string target = outputFile("export.264");
        const auto exported = run({"export", "/1/0/" + recording.indexPath, target, "--format", "stream"});
        ASSERT_TRUE(exported.succeeded()) << exported.output;
        EXPECT_EQ(readLocalFile(target), nvrtest::expectedStream(recording));
        const auto checked = nvrtest::runProcess({NVRDISK_PROGRAM, "check", target});
        EXPECT_TRUE(checked.succeeded()) << checked.output;
    }
}

TEST_F(NvrdiskRecordings, InfoShowsTimesLengthsUnitsAndEntries) {
    const nvrtest::RecordingPlan recording = sampleRecordings()[2];
    const auto shown = run({"info", "/1/0/" + recording.indexPath});
    ASSERT_TRUE(shown.succeeded()) << shown.output;
    const uint64_t stream = nvrtest::expectedStream(recording).size();
    for (const std::string& line :
         {std::string("begin           2026-03-11 08:00:00"), std::string("end             2026-03-11 08:00:23"),
          "stream length   " + std::to_string(stream), "payload length  " + std::to_string(recording.payloadLength),
          "units           " + std::to_string(recording.dataUnits.size()),
          "index entries   " + std::to_string(entriesOf(recording))})
        EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;
}

TEST_F(NvrdiskRecordings, LsMarksRecordingsWithTheirTimes) {
    const auto listed = run({"ls", "/1/0/record/"});
    ASSERT_TRUE(listed.succeeded()) << listed.output;
    EXPECT_NE(listed.output.find("rec "), std::string::npos) << listed.output;
    for (const char* line : {"ch1-20260311-080000.nvr  2026-03-11 08:00:00 - 08:00:23",
                             "ch1-20260311-080500.nvr  2026-03-11 08:05:00 - 08:05:03",
                             "mix-20260311-080000.nvr  2026-03-11 08:00:00 - 08:00:07"})
        EXPECT_NE(listed.output.find(line), std::string::npos) << line << "\n" << listed.output;
    const auto root = run({"ls", "/1/0/"});
    EXPECT_EQ(root.output.find("rec "), std::string::npos) << "no index files at the root: " << root.output;
}

TEST_F(NvrdiskRecordings, FailuresAreReported) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"export", "/1/0/README.txt", outputFile("x")}, "no recording /1/0/README.txt"},
        {{"export", "/1/0/record/missing.nvr", outputFile("x")}, "no recording"},
        {{"export", "/1/0/" + sampleRecordings().front().indexPath, "/nonexistent/out.264"},
         "cannot create /nonexistent/out.264"},
        {{"info", "/1/0/README.txt"}, "is not an .nvr index file"},
        {{"info", "/1/0/record/missing.nvr"}, "no file /1/0/record/missing.nvr"},
    };
    for (const Case& entry : cases) {
        const auto result = run(entry.arguments);
        EXPECT_FALSE(result.succeeded()) << entry.arguments[0];
        EXPECT_NE(result.output.find(entry.message), std::string::npos) << result.output;
    }
}

// An index file whose inode claims gigabytes it has no blocks for (one flipped bit in i_size) is
// not read through its holes: the recording does not open, ls shows it as a plain file, and the
// other recordings of the directory keep their marks.
TEST(NvrdiskDamagedRecordings, AnIndexFileLargerThanItsBlocksIsNotOpened) {
    nvrtest::TempDir scratch("nvrdisk-damaged-index");
    const std::string devices = scratch.file("devices");
    ASSERT_TRUE(nvrtest::runProcess({NVRDISK_PROGRAM, "sample", devices}).succeeded());
    const std::string image = devices + "/PhysicalDrive1";
    std::vector<uint8_t> boot(512);
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(boot.data()), 512);
    const uint64_t volumeStart = uint64_t{nvr::ByteReader(boot).u32le(454)} * 512;
    const std::string damaged = "/" + sampleRecordings()[0].indexPath;
    const auto patched = nvrtest::runProcess({"debugfs", "-w", "-R", "sif " + damaged + " size 3221225472",
                                              image + "?offset=" + std::to_string(volumeStart)});
    ASSERT_TRUE(patched.succeeded()) << patched.output;

    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {NVRDISK_PROGRAM, "--devices", devices});
        return nvrtest::runProcess(arguments);
    };
    const auto info = run({"info", "/1/0" + damaged});
    EXPECT_FALSE(info.succeeded()) << info.output;
    EXPECT_EQ(info.output.find("payload length"), std::string::npos) << info.output;
    const auto exported = run({"export", "/1/0" + damaged, scratch.file("x.stream")});
    EXPECT_FALSE(exported.succeeded()) << exported.output;
    const auto listed = run({"ls", "/1/0/record/"});
    ASSERT_TRUE(listed.succeeded()) << listed.output;
    EXPECT_NE(listed.output.find("file    3221225472"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("rec "), std::string::npos) << "the undamaged recordings: " << listed.output;
}

TEST_F(NvrdiskRecordings, ProbeAnswersInWords) {
    struct Case {
        const char* drive;
        const char* answer;
    } cases[] = {
        {"1", "drive 1: 2 an NVR disk"},
        {"2", "drive 2: 3 a disk with a valid boot record but no raw data area"},
        {"3", "drive 3: 1 cannot be opened, or has no valid boot record"},
        {"9", "drive 9: 1"},
    };
    for (const Case& entry : cases) {
        const auto result = run({"probe", entry.drive});
        ASSERT_TRUE(result.succeeded()) << result.output;
        EXPECT_NE(result.output.find(entry.answer), std::string::npos) << result.output;
    }
}

}  // namespace
}  // namespace nvrdisk
