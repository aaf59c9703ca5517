// `nvrdisk export` and `nvrdisk info` through the real program on a sample device directory: the
// options' errors, the SHA-256 beside the file and on standard error for "-", the payload facts,
// and the sample's real video exported in every video format and checked with ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "disk_image_builder.h"
#include "export_time.h"
#include "run_process.h"
#include "sample_devices.h"
#include "sample_recordings.h"

namespace nvrdisk {
namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// comparisons below then report as a mismatch.
std::vector<uint8_t> readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The hash a checksum file names.
std::string hashIn(const std::string& checksumPath) {
    // Keeps at most the first 64 bytes, the width of a hex SHA-256, which sha256sum puts first on
    // its line. A short or missing file gives a shorter string, which the callers' size check of
    // 64 catches.
    const std::vector<uint8_t> bytes = readLocalFile(checksumPath);
    return std::string(bytes.begin(), bytes.begin() + std::min<size_t>(64, bytes.size()));
}

// One sample device directory serves the whole suite: it is made once before the first test and
// freed after the last. Each test therefore writes under its own file names, or rewrites the same
// name on every pass of a loop.
class NvrdiskExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sample_ = std::make_unique<testing::SampleDevices>("nvrdisk-export");
        // When the sample cannot be made, the program's output is shown; every test in the suite
        // depends on it.
        ASSERT_TRUE(sample_->made().succeeded()) << sample_->made().output;
    }
    static void TearDownTestSuite() { sample_.reset(); }
    static nvrtest::ProcessResult run(std::vector<std::string> arguments) { return sample_->run(std::move(arguments)); }
    static std::string file(const std::string& name) { return sample_->file(name); }
    // Names the first sample recording under the /1/0/ prefix that every export in this suite
    // uses.
    static std::string firstRecording() { return "/1/0/" + sampleRecordings().front().indexPath; }

    static inline std::unique_ptr<testing::SampleDevices> sample_;
};

TEST_F(NvrdiskExport, OptionsItCannotTakeAreRefusedWithTheAcceptedValues) {
    // Only a fragment of each message must appear, so longer wording around it still passes.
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
        // Every case is the same export of the first recording, with only the options under test
        // appended after the target.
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
    // The shell changes to the target's directory so the file name inside the .sha256 resolves; $0
    // is the target, passed as the argument after the script.
    const auto checked = nvrtest::runProcess({"sh", "-c", "cd \"$(dirname \"$0\")\" && sha256sum -c \"$0.sha256\"", target});
    EXPECT_TRUE(checked.succeeded()) << checked.output;
    const std::string sum = hashIn(target + ".sha256");
    ASSERT_EQ(sum.size(), 64u);
    // The hash in the checksum file must also appear in the program's messages, after "sha256 ".
    EXPECT_NE(exported.output.find("sha256 " + sum), std::string::npos) << exported.output;
}

// "-" writes the export to standard output and keeps every message, the hash included, on
// standard error.
TEST_F(NvrdiskExport, StandardOutputGetsOnlyTheExport) {
    const std::string toFile = file("whole.stream");
    // A plain file export serves as the reference: its bytes are compared with the piped ones, and
    // its checksum file supplies the hash.
    ASSERT_TRUE(run({"export", firstRecording(), toFile}).succeeded());
    const std::string piped = file("piped.stream");
    // The shell redirects only standard output into the piped file, so the output captured here
    // can come only from standard error.
    const auto exported = nvrtest::runProcess({"sh", "-c", "\"$0\" --devices \"$1\" export \"$2\" - > \"$3\"",
                                               NVRDISK_PROGRAM, file("devices"), firstRecording(), piped});
    ASSERT_TRUE(exported.succeeded()) << exported.output;
    EXPECT_EQ(readLocalFile(piped), readLocalFile(toFile));
    const std::string sum = hashIn(toFile + ".sha256");
    ASSERT_EQ(sum.size(), 64u);
    EXPECT_NE(exported.output.find("sha256 " + sum), std::string::npos) << "on standard error: " << exported.output;
    // Writing to "-" must not leave a checksum file named after "-" in the sample directory.
    EXPECT_FALSE(std::ifstream(file("-.sha256")).good());
}

TEST_F(NvrdiskExport, InfoShowsWhatThePayloadHolds) {
    const auto shown = run({"info", firstRecording()});
    ASSERT_TRUE(shown.succeeded()) << shown.output;
    // The labels are padded as the info layout prints them; "damaged places  0" requires that the
    // sample recording reads without damage.
    for (const char* line : {"channel 1       ", "  frames        ", "not video       ", "damaged places  0"})
        EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;
}

// What a plan's video frames of one channel are: their count and first and last times.
struct ChannelFrames {
    // Times are in milliseconds, taken from the frame facts; a frame with no time counts as 0.
    uint64_t frames = 0;
    uint64_t firstMs = 0;
    uint64_t lastMs = 0;
};

// Walks the plan's frames in order and skips those that are not video or belong to another
// channel. The first match sets firstMs, and every match overwrites lastMs. For example, channel 1
// frames at 1000, 1040 and 1080 give frames 3, firstMs 1000 and lastMs 1080.
ChannelFrames framesOf(const nvrtest::RecordingPlan& recording, int channel) {
    ChannelFrames found;
    for (const nvrtest::VideoFramePlan& frame : recording.video) {
        if (frame.facts.kind == nvrmedia::FrameKind::NotVideo || frame.facts.channel != channel) continue;
        // The post-increment tests the old count, so only the first match sets firstMs.
        if (found.frames++ == 0) found.firstMs = frame.facts.timeMs.value_or(0);
        found.lastMs = frame.facts.timeMs.value_or(0);
    }
    return found;
}

// -count_frames makes ffprobe decode and count the frames, and nw=1:nk=1 prints bare values one
// per line. Trailing newlines are stripped so that a single value compares exactly, while a list
// such as packet times keeps its inner newlines.
std::string probeField(const std::string& path, const std::string& stream, const std::string& entries) {
    const auto probed = nvrtest::runProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                             "-show_entries", entries, "-of", "default=nw=1:nk=1", path});
    EXPECT_TRUE(probed.succeeded()) << probed.output;
    std::string text = probed.output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void expectDecodes(const std::string& path) {
    // -xerror stops ffmpeg at the first decoding error, and -v error prints nothing but errors, so
    // success needs both a zero status and empty output.
    const auto decoded = nvrtest::runProcess({"ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    EXPECT_TRUE(decoded.succeeded()) << decoded.output;
    EXPECT_EQ(decoded.output, "") << path;
}

// Every sample recording exports as video that ffmpeg decodes without an error, with every frame
// of the recording: one channel's elementary stream, and an MP4 with a track per channel.
TEST_F(NvrdiskExport, EverySampleRecordingExportsAsVideoThatDecodes) {
    for (const nvrtest::RecordingPlan& recording : sampleRecordings()) {
        SCOPED_TRACE(recording.indexPath);
        const std::string rname = "/1/0/" + recording.indexPath;
        std::vector<int> channels;
        // Collects the channels from 1 to 4 that hold video, in increasing order; higher channels
        // are not looked for.
        for (int channel = 1; channel <= 4; ++channel)
            if (framesOf(recording, channel).frames > 0) channels.push_back(channel);
        ASSERT_FALSE(channels.empty());
        // The first frame's codec picks the target's extension. A first frame without picture
        // facts takes the H.264 name.
        const bool h265 = recording.video.front().facts.picture &&
                          recording.video.front().facts.picture->codec == nvrmedia::Codec::H265;
        const std::string elementary = file(h265 ? "sample.h265" : "sample.h264");
        // The elementary stream carries one channel, here the highest one found.
        const auto exported = run({"export", rname, elementary, "--channel", std::to_string(channels.back())});
        ASSERT_TRUE(exported.succeeded()) << exported.output;
        expectDecodes(elementary);
        const ChannelFrames expected = framesOf(recording, channels.back());
        EXPECT_EQ(probeField(elementary, "v:0", "stream=nb_read_frames"), std::to_string(expected.frames));

        // Without --channel the MP4 gets a track per channel, in channel order. Stream index i
        // therefore belongs to channels[i], and its handler name says which channel it is.
        const std::string movie = file("sample.mp4");
        const auto remuxed = run({"export", rname, movie});
        ASSERT_TRUE(remuxed.succeeded()) << remuxed.output;
        expectDecodes(movie);
        for (size_t index = 0; index < channels.size(); ++index) {
            const ChannelFrames frames = framesOf(recording, channels[index]);
            const std::string stream = std::to_string(index);
            EXPECT_EQ(probeField(movie, stream, "stream=nb_read_frames"), std::to_string(frames.frames));
            EXPECT_EQ(probeField(movie, stream, "stream_tags=handler_name"), "channel " + std::to_string(channels[index]));
        }
        // formatFrameTime puts a space at index 10 between date and time; it is replaced with "T"
        // to match ffprobe's creation_time, and only the first 19 characters, to the second, are
        // compared.
        EXPECT_EQ(probeField(movie, "v:0", "format_tags=creation_time").substr(0, 19),
                  formatFrameTime(framesOf(recording, channels.front()).firstMs).substr(0, 19).replace(10, 1, "T"));
    }
}

// --from 08:00:05.500 falls after a key frame, so the cut starts at the key frame at 08:00:05 and
// not later. The last packet time of 5.0 s shows that the frame at --to is included, 126 frames in
// all.
TEST_F(NvrdiskExport, TheSampleCutsAtAKeyFrameAndEndsWhereAsked) {
    const std::string movie = file("cut.mp4");
    const std::string rname = "/1/0/" + sampleRecordings()[1].indexPath;
    // --from gives only a time of day and --to a full date and time; both forms are accepted.
    const auto exported = run({"export", rname, movie, "--from", "08:00:05.500", "--to", "2026-03-11 08:00:10"});
    ASSERT_TRUE(exported.succeeded()) << exported.output;
    EXPECT_NE(exported.output.find("frames 126, lost frames 0, 2026-03-11 08:00:05.000 - 2026-03-11 08:00:10.000"),
              std::string::npos) << exported.output;
    EXPECT_EQ(probeField(movie, "v:0", "stream=nb_read_frames"), "126");
    const std::string times = probeField(movie, "v:0", "packet=pts_time");
    EXPECT_EQ(times.substr(0, times.find('\n')), "0.000000") << "the key frame at 08:00:05 is time 0";
    EXPECT_EQ(times.substr(times.rfind('\n') + 1), "5.000000");
    expectDecodes(movie);
}

TEST_F(NvrdiskExport, WhatAFormatCannotTakeIsRefusedWithWhatToDo) {
    // Going by the expected messages, recording 4 mixes four channels and recording 5 holds H.265
    // on channel 1; both are refused by an .h264 target.
    const auto recordings = sampleRecordings();
    struct Case {
        std::string rname;
        std::string target;
        const char* message;
    } cases[] = {
        {"/1/0/" + recordings[4].indexPath, "mix.h264", "the recording holds channels 1, 2, 3, 4: choose one with --channel N"},
        {"/1/0/" + recordings[5].indexPath, "clip.h264", "channel 1 holds H.265 video, not H.264: export it with --format h265"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.message);
        const auto result = run({"export", entry.rname, file(entry.target)});
        EXPECT_FALSE(result.succeeded());
        EXPECT_NE(result.output.find(entry.message), std::string::npos) << result.output;
        // A refused export leaves nothing behind, neither the target nor its .part file.
        EXPECT_FALSE(std::ifstream(file(entry.target)).good());
        EXPECT_FALSE(std::ifstream(file(entry.target) + ".part").good());
    }
}

}  // namespace
}  // namespace nvrdisk

namespace nvrdisk {
namespace {

// Flips the last byte of the access unit of frame 0 of channel 2, wherever it lies in the image
// (the recording of channel 2 and the interleaved one), so that frame fails its check. Returns how
// many frames it damaged.
int damageFrameZeroOfChannelTwo(const std::string& imagePath) {
    // The image is read whole into memory to search it and is then patched in place through the
    // same read-write stream.
    std::fstream image(imagePath, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(image), std::istreambuf_iterator<char>()};
    const std::string header = "22dc";  // channel 2, key frame
    int damaged = 0;
    // ++found resumes the search one byte further on, so every occurrence of the header is
    // visited, including overlapping ones.
    for (auto found = bytes.begin(); (found = std::search(found, bytes.end(), header.begin(), header.end())) != bytes.end();
         ++found) {
        const size_t at = static_cast<size_t>(found - bytes.begin());
        // length and skipped are 24-bit little-endian values at offsets 4 and 8 from the header.
        // The access unit is taken to end at at + 12 + skipped + length - 1; for example, at 1000
        // with skipped 16 and length 500, the byte flipped is 1527.
        const uint32_t length = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16;
        const uint32_t skipped = bytes[at + 8] | bytes[at + 9] << 8 | bytes[at + 10] << 16;
        // A header counts as frame 0 only when skipped is at least 12 and the four bytes at
        // offsets 20 to 23 are all zero.
        const bool frameZero = skipped >= 12 && bytes[at + 20] == 0 && bytes[at + 21] == 0 && bytes[at + 22] == 0 &&
                               bytes[at + 23] == 0;
        if (!frameZero) continue;
        const size_t last = at + 12 + skipped + length - 1;
        // Reading to the end left eofbit set on the stream, and seekp and put would do nothing
        // until it is cleared.
        image.clear();
        image.seekp(static_cast<std::streamoff>(last));
        // XOR with 0xFF changes every bit, so the byte differs from the recorded one whatever its
        // value.
        image.put(static_cast<char>(bytes[last] ^ 0xFF));
        ++damaged;
    }
    // A failed write makes the result 0, so the caller's check for 2 fails rather than going on
    // with an image that was never damaged.
    return image ? damaged : 0;
}

// A frame that fails its check is named on standard error in every format and the status is not
// 0: the stream keeps it (it is written whole, as recorded), the video formats leave it out.
TEST(NvrdiskDamagedFrame, IsNamedAndTheStatusSaysSoInEveryFormat) {
    // A private device directory, apart from the suite's shared sample, because this test damages
    // its drive image.
    nvrtest::TempDir scratch("nvrdisk-damaged-frame");
    const std::string devices = scratch.file("devices");
    ASSERT_TRUE(nvrtest::runProcess({NVRDISK_PROGRAM, "sample", devices}).succeeded());
    ASSERT_EQ(damageFrameZeroOfChannelTwo(devices + "/PhysicalDrive1"), 2);
    for (const char* name : {"ch2.stream", "ch2.h264", "ch2.mp4"}) {
        SCOPED_TRACE(name);
        const std::string output = scratch.file(name);
        const auto exported = nvrtest::runProcess(
            {NVRDISK_PROGRAM, "--devices", devices, "export", "/1/0/record/ch2-20260311-080000.nvr", output});
        // Status exactly 1: the export is written, yet the damaged frame must show in the status
        // in every format.
        EXPECT_EQ(exported.exitCode, 1) << exported.output;
        EXPECT_NE(exported.output.find("frame 0 of channel 2 fails its check"), std::string::npos) << exported.output;
        EXPECT_TRUE(std::ifstream(output).good()) << "what could be written is kept under its name";
    }
}

}  // namespace
}  // namespace nvrdisk
