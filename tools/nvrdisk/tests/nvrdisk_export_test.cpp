// `nvrdisk export` and `nvrdisk info` through the real program on a sample device directory: the
// options' errors, the SHA-256 beside the file and on standard error for "-", the payload facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "disk_image_builder.h"
#include "run_process.h"
#include "sample_recordings.h"

namespace nvrdisk {
namespace {

std::vector<uint8_t> readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The hash a checksum file names.
std::string hashIn(const std::string& checksumPath) {
    const std::vector<uint8_t> bytes = readLocalFile(checksumPath);
    return std::string(bytes.begin(), bytes.begin() + std::min<size_t>(64, bytes.size()));
}

class NvrdiskExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<nvrtest::TempDir>("nvrdisk-export");
        const auto made = nvrtest::runProcess({NVRDISK_PROGRAM, "sample", scratch_->file("devices")});
        ASSERT_TRUE(made.succeeded()) << made.output;
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    static nvrtest::ProcessResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {NVRDISK_PROGRAM, "--devices", scratch_->file("devices")});
        return nvrtest::runProcess(arguments);
    }
    static std::string file(const std::string& name) { return scratch_->file(name); }
    static std::string firstRecording() { return "/1/0/" + sampleRecordings().front().indexPath; }

private:
    static inline std::unique_ptr<nvrtest::TempDir> scratch_;
};

TEST_F(NvrdiskExport, OptionsItCannotTakeAreRefusedWithTheAcceptedValues) {
    struct Case {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--format", "avi"}, "--format avi is not a format: use stream, h264, h265 or mp4"},
        {{"--format", "mp4", "--from", "8:00"}, "--from \"8:00\" is not a time: use \"2026-03-11 08:00:05\""},
        {{"--format", "mp4", "--to", "2026-02-30 08:00:00"}, "--to \"2026-02-30 08:00:00\" is not a time"},
        {{"--format", "stream", "--from", "08:00:00"}, "apply to the video formats"},
        {{"--channel", "2"}, "apply to the video formats"},
        {{"--format", "h264", "--from", "08:00:10", "--to", "08:00:05"}, "--from 08:00:10 comes after --to 08:00:05"},
        {{"--format", "mp4", "--channel", "40"}, "--channel takes a channel from 1 to 35"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.message);
        std::vector<std::string> arguments = {"export", firstRecording(), file("refused.out")};
        arguments.insert(arguments.end(), entry.options.begin(), entry.options.end());
        const auto result = run(arguments);
        EXPECT_FALSE(result.succeeded());
        EXPECT_NE(result.output.find(entry.message), std::string::npos) << result.output;
    }
}

// The checksum file beside the export passes `sha256sum -c` in the file's directory; the hash is
// printed too.
TEST_F(NvrdiskExport, AnExportHasItsSha256BesideIt) {
    const std::string target = file("checked.stream");
    const auto exported = run({"export", firstRecording(), target});
    ASSERT_TRUE(exported.succeeded()) << exported.output;
    const auto checked = nvrtest::runProcess({"sh", "-c", "cd \"$(dirname \"$0\")\" && sha256sum -c \"$0.sha256\"", target});
    EXPECT_TRUE(checked.succeeded()) << checked.output;
    const std::string sum = hashIn(target + ".sha256");
    ASSERT_EQ(sum.size(), 64u);
    EXPECT_NE(exported.output.find("sha256 " + sum), std::string::npos) << exported.output;
}

// "-" writes the export to standard output and keeps every message, the hash included, on
// standard error.
TEST_F(NvrdiskExport, StandardOutputGetsOnlyTheExport) {
    const std::string toFile = file("whole.stream");
    ASSERT_TRUE(run({"export", firstRecording(), toFile}).succeeded());
    const std::string piped = file("piped.stream");
    const auto exported = nvrtest::runProcess({"sh", "-c", "\"$0\" --devices \"$1\" export \"$2\" - > \"$3\"",
                                               NVRDISK_PROGRAM, file("devices"), firstRecording(), piped});
    ASSERT_TRUE(exported.succeeded()) << exported.output;
    EXPECT_EQ(readLocalFile(piped), readLocalFile(toFile));
    const std::string sum = hashIn(toFile + ".sha256");
    ASSERT_EQ(sum.size(), 64u);
    EXPECT_NE(exported.output.find("sha256 " + sum), std::string::npos) << "on standard error: " << exported.output;
    EXPECT_FALSE(std::ifstream(file("-.sha256")).good());
}

TEST_F(NvrdiskExport, InfoShowsWhatThePayloadHolds) {
    const auto shown = run({"info", firstRecording()});
    ASSERT_TRUE(shown.succeeded()) << shown.output;
    for (const char* line : {"channel 1       ", "  frames        ", "not video       ", "damaged places  0"})
        EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;
}

}  // namespace
}  // namespace nvrdisk
