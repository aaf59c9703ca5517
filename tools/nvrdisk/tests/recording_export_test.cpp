// RecordingExport fed from a real encoded stream laid into a payload: every format's output is
// checked with independent tools (ffmpeg decodes, ffprobe reads the MP4, sha256sum hashes), and
// damage (a flipped byte, a hole) is named and makes the export partial without breaking the
// video behind it.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "disk_image_builder.h"
#include "encoded_video.h"
#include "export_time.h"
#include "output_names.h"
#include "recording_export.h"
#include "run_process.h"

namespace nvrdisk {
namespace {

using testing::encodedVideo;
using testing::kFrameMs;
using testing::kStartMs;
using testing::PlannedFrame;

// The shared H.264 sample whose access units the payloads are built from.
const testing::EncodedVideo& h264() { return encodedVideo(nvrmedia::Codec::H264); }

// An INDX table's bytes as the stream serves them behind the payload (content of no concern here).
std::vector<uint8_t> someTable() {
    // Four tag bytes, which the resize pads to 36 bytes with the value 7, giving 32 bytes of
    // filler.
    std::vector<uint8_t> table = {'I', 'N', 'D', 'X'};
    table.resize(36, 7);
    return table;
}

// Feeds the payload in pieces of an odd size (frames straddle pieces), with a hole of `holeLength`
// bytes in place of the payload bytes from `holeAt` on.
struct Feeding {
    // With 7001 bytes per piece, piece borders fall inside frames, so the exporter has to carry a
    // frame across payload calls.
    size_t piece = 7001;
    // Unset means no hole; holeLength matters only when this is set.
    std::optional<uint64_t> holeAt;
    uint64_t holeLength = 0;
    // When true, someTable() is handed over after the whole payload.
    bool withTable = false;
};

// Drives one RecordingExport to a single named file: payload pieces up to the hole, the hole
// through hole(), the pieces after it, the optional table, then finish(). With holeAt = 3 * 7001 +
// 5 = 21008, the calls are [0, 7001), [7001, 14002), [14002, 21003), a clipped [21003, 21008),
// then the hole. Feeding stops early once the exporter reports stopped().
ExportReport exportPayload(const std::vector<uint8_t>& payload, const ExportOptions& options, const std::string& path,
                           Feeding feeding = {}) {
    RecordingExport exporter("/1/0/record/test.nvr", payload.size(), options, ExportTarget{path, "", "", nullptr});
    const uint64_t holeEnd = feeding.holeAt ? *feeding.holeAt + feeding.holeLength : 0;
    for (uint64_t at = 0; at < payload.size() && !exporter.stopped();) {
        if (feeding.holeAt && at == *feeding.holeAt) {
            exporter.hole(feeding.holeLength, "unit 3 cannot be read");
            // Resumes after the hole; a hole that reaches past the end of the payload ends the
            // loop.
            at = holeEnd;
            continue;
        }
        uint64_t end = std::min<uint64_t>(payload.size(), at + feeding.piece);
        // Clips the piece so that the last one before the hole ends exactly at holeAt.
        if (feeding.holeAt && at < *feeding.holeAt) end = std::min(end, *feeding.holeAt);
        exporter.payload(std::span(payload).subspan(at, end - at));
        at = end;
    }
    if (feeding.withTable) exporter.table(someTable());
    return exporter.finish();
}

// Leaving channel unset asks for no particular channel, which the first refusal case relies on.
ExportOptions optionsFor(ExportFormat format, std::optional<int> channel = std::nullopt) {
    ExportOptions options;
    options.format = format;
    options.channel = channel;
    return options;
}

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// The ffmpeg program decodes the file with errors fatal and says nothing.
void expectDecodes(const std::string& path) {
    // -xerror makes any decoding error fatal, and -f null discards the decoded frames. With -v
    // error, ffmpeg prints only errors, so any output at all counts as a complaint.
    const auto decoded = nvrtest::runProcess({"ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    EXPECT_TRUE(decoded.succeeded()) << decoded.output;
    EXPECT_EQ(decoded.output, "") << "ffmpeg reports errors";
}

// -count_frames makes ffprobe decode every frame to report nb_read_frames, which it gives as a
// string, so callers compare it with std::to_string of a count. The root is returned even when
// parsing failed, because the failure is already recorded.
Json::Value probe(const std::string& path) {
    const auto probed = nvrtest::runProcess({"ffprobe", "-v", "error", "-count_frames", "-show_streams",
                                             "-show_format", "-of", "json", path});
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(probed.succeeded()) << probed.output;
    EXPECT_TRUE(reader->parse(probed.output.data(), probed.output.data() + probed.output.size(), &root, &errors))
        << errors << probed.output;
    return root;
}

// Frame timestamps of one stream of the file, in milliseconds.
std::vector<int64_t> frameTimes(const std::string& path, int stream) {
    // Each line holds one packet's pts_time in seconds; "0.040000" becomes 40 through the rounding
    // below, and blank lines are skipped.
    const auto probed = nvrtest::runProcess({"ffprobe", "-v", "error", "-select_streams", std::to_string(stream),
                                             "-show_entries", "packet=pts_time", "-of", "csv=p=0", path});
    std::vector<int64_t> times;
    std::istringstream lines(probed.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::llround(std::stod(line) * 1000));
    return times;
}

std::string sha256sumOf(const std::string& path) {
    const auto hashed = nvrtest::runProcess({"sha256sum", path});
    // The first 64 characters of sha256sum's output are the hex digest, which comes before the
    // file name.
    return hashed.output.substr(0, 64);
}

class RecordingExportTest : public ::testing::Test {
protected:
    // Each test gets a fresh scratch directory, so tests may reuse file names.
    nvrtest::TempDir scratch_{"nvrdisk-recording-export"};
};

TEST_F(RecordingExportTest, TheStreamFormatWritesTheServedBytesAndTheirHash) {
    const auto frames = testing::planFrames(h264(), {1, 2}, {}, 10);
    const std::vector<uint8_t> payload = testing::layPayload(h264(), frames);
    const std::string path = scratch_.file("out.stream");
    // The table is handed over too, so the check below covers its place after the payload.
    const ExportReport report = exportPayload(payload, optionsFor(ExportFormat::Stream), path, {.withTable = true});

    ASSERT_TRUE(report.complete()) << report.failure.value_or("");
    std::vector<uint8_t> expected = payload;
    const auto table = someTable();
    // The expected stream output is the payload followed by the table bytes, both unchanged.
    expected.insert(expected.end(), table.begin(), table.end());
    EXPECT_EQ(testing::readFile(path), expected);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].bytes, expected.size());
    EXPECT_EQ(report.files[0].sha256, sha256sumOf(path));
    EXPECT_EQ(report.files[0].frames, 2 * h264().accessUnits.size()) << "the video frames of both channels";
    EXPECT_EQ(report.files[0].firstTimeMs, kStartMs);
    // The summary counts channel 1's frames alone, while the file's count covers both channels.
    EXPECT_EQ(report.summary.channels.at(1).frames, h264().accessUnits.size());
    EXPECT_EQ(report.summary.otherFrames, 2 * h264().accessUnits.size() / 10);
}

// A stream is written as recorded: a frame that fails its check is named and stays in it.
TEST_F(RecordingExportTest, TheStreamFormatNamesAFrameThatFailsItsCheckAndKeepsIt) {
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> payload = testing::layPayload(h264(), testing::planFrames(h264(), {1}), &offsets);
    payload[offsets[11] - 1] ^= 0x01;  // the last byte of frame 10's access unit
    const std::string path = scratch_.file("flipped.stream");
    const ExportReport report = exportPayload(payload, optionsFor(ExportFormat::Stream), path);
    // A failed check is damage, not failure: the export still completes, and its output equals the
    // flipped payload byte for byte.
    EXPECT_FALSE(report.failure);
    ASSERT_EQ(report.damage.size(), 1u);
    // The damage is placed at the start of frame 10, not at the flipped byte.
    EXPECT_EQ(report.damage[0].streamOffset, offsets[10]);
    EXPECT_EQ(report.damage[0].why, "frame 10 of channel 1 fails its check");
    EXPECT_EQ(testing::readFile(path), payload);
}

TEST_F(RecordingExportTest, H264OfOneChannelIsItsAccessUnitsAndDecodes) {
    // Channel 2's frames start 20 ms after channel 1's, which is why its first time is kStartMs +
    // 20.
    const auto frames = testing::planFrames(h264(), {1, 2}, {0, 20}, 7);
    const std::vector<uint8_t> payload = testing::layPayload(h264(), frames);
    const std::string path = scratch_.file("ch2.h264");
    const ExportReport report = exportPayload(payload, optionsFor(ExportFormat::H264, 2), path);

    ASSERT_TRUE(report.complete()) << report.failure.value_or("");
    EXPECT_EQ(testing::readFile(path), testing::elementaryStream(h264(), frames, 2))
        << "headers, skipped bytes, frames that are not video and channel 1 are left behind";
    expectDecodes(path);
    const Json::Value probed = probe(path);
    EXPECT_EQ(probed["streams"][0]["nb_read_frames"].asString(), std::to_string(h264().accessUnits.size()));
    ASSERT_EQ(report.files.size(), 1u);
    const ExportedFile& file = report.files[0];
    EXPECT_EQ(file.channel, 2);
    EXPECT_EQ(file.frames, h264().accessUnits.size());
    EXPECT_EQ(file.firstTimeMs, kStartMs + 20);
    // With N access units spaced kFrameMs apart, the last one is N - 1 steps after the first.
    EXPECT_EQ(file.lastTimeMs, kStartMs + 20 + (h264().accessUnits.size() - 1) * kFrameMs);
    EXPECT_EQ(file.sha256, sha256sumOf(path));
}

TEST_F(RecordingExportTest, Mp4HasATrackPerChannelWithTheFramesOwnTimes) {
    // Channel 3 starts 10 ms after channel 1, which the per-track times below reflect.
    const auto frames = testing::planFrames(h264(), {1, 3}, {0, 10}, 9);
    const std::vector<uint8_t> payload = testing::layPayload(h264(), frames);
    const std::string path = scratch_.file("all.mp4");
    const ExportReport report = exportPayload(payload, optionsFor(ExportFormat::Mp4), path);

    ASSERT_TRUE(report.complete()) << report.failure.value_or("");
    expectDecodes(path);
    const Json::Value probed = probe(path);
    const size_t units = h264().accessUnits.size();
    ASSERT_EQ(probed["streams"].size(), 2u) << probed;
    const int channels[] = {1, 3};
    for (unsigned index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        const Json::Value& stream = probed["streams"][index];
        EXPECT_EQ(stream["codec_name"].asString(), "h264");
        EXPECT_EQ(stream["width"].asInt(), 320);
        EXPECT_EQ(stream["nb_read_frames"].asString(), std::to_string(units));
        EXPECT_EQ(stream["tags"]["handler_name"].asString(), "channel " + std::to_string(channels[index]));
        const std::vector<int64_t> times = frameTimes(path, static_cast<int>(index));
        ASSERT_EQ(times.size(), units);
        EXPECT_EQ(times.front(), index == 0 ? 0 : 10) << "time 0 is the first frame of the export";
        // Each track's last time is its first time plus (units - 1) × kFrameMs.
        EXPECT_EQ(times.back(), static_cast<int64_t>((index == 0 ? 0 : 10) + (units - 1) * kFrameMs));
    }
    EXPECT_NEAR(std::stod(probed["format"]["duration"].asString()), 4.0, 0.06);
    // The creation time must be the instant the time tests below write as kStartMs, 2026-03-11
    // 08:00:00, given in UTC.
    EXPECT_EQ(probed["format"]["tags"]["creation_time"].asString(), "2026-03-11T08:00:00.000000Z");
    ASSERT_EQ(report.files.size(), 1u);
    // Channel 0 marks a file holding more than one channel; its frame count covers both tracks.
    EXPECT_EQ(report.files[0].channel, 0);
    EXPECT_EQ(report.files[0].frames, 2 * units);
    EXPECT_EQ(report.files[0].sha256, sha256sumOf(path));
}

TEST_F(RecordingExportTest, H265ExportsAsAnElementaryStreamAndAsMp4) {
    // The H.265 sample, on one channel, is exported once as an elementary stream and once into
    // MP4; ffprobe names the codec hevc.
    const testing::EncodedVideo& h265 = encodedVideo(nvrmedia::Codec::H265);
    const auto frames = testing::planFrames(h265, {1});
    const std::vector<uint8_t> payload = testing::layPayload(h265, frames);
    for (ExportFormat format : {ExportFormat::H265, ExportFormat::Mp4}) {
        const std::string path = scratch_.file(format == ExportFormat::Mp4 ? "clip.mp4" : "clip.h265");
        const ExportReport report = exportPayload(payload, optionsFor(format), path);
        ASSERT_TRUE(report.complete()) << report.failure.value_or("");
        expectDecodes(path);
        const Json::Value probed = probe(path);
        EXPECT_EQ(probed["streams"][0]["codec_name"].asString(), "hevc");
        EXPECT_EQ(probed["streams"][0]["nb_read_frames"].asString(), std::to_string(h265.accessUnits.size()));
    }
}

// A frame without a time of its own is shown one frame after its predecessor.
TEST_F(RecordingExportTest, Mp4FramesWithoutTimeFollowTheirPredecessorByOneFrame) {
    auto frames = testing::planFrames(h264(), {1});
    // Frames 10 to 14 lose their timestamps, but every frame must still sit at index × kFrameMs.
    // Frame 12, for example, lands at 12 × kFrameMs, one frame after frame 11.
    for (size_t index = 10; index < 15; ++index) frames[index].timed = false;
    const std::string path = scratch_.file("untimed.mp4");
    const ExportReport report = exportPayload(testing::layPayload(h264(), frames), optionsFor(ExportFormat::Mp4), path);
    ASSERT_TRUE(report.complete()) << report.failure.value_or("");
    const std::vector<int64_t> times = frameTimes(path, 0);
    ASSERT_EQ(times.size(), frames.size());
    for (size_t index = 0; index < times.size(); ++index)
        EXPECT_EQ(times[index], static_cast<int64_t>(index * kFrameMs)) << index;
}

// --from cuts at the key frame at or before it, --to after the last frame at or before it; a time
// of day is taken on the day of the first frame.
TEST_F(RecordingExportTest, FromAndToCutAtAKeyFrameAndEndWhereAsked) {
    const auto frames = testing::planFrames(h264(), {1});
    const std::vector<uint8_t> payload = testing::layPayload(h264(), frames);
    // Each case gives the --from and --to text and the first and last frame times expected.
    struct Case {
        const char* from;
        const char* to;
        uint64_t firstMs;  // after kStartMs
        uint64_t lastMs;
    } cases[] = {
        {"2026-03-11 08:00:01.500", "2026-03-11T08:00:02.500", 1000, 2480},
        {"08:00:02", "08:00:02.999", 2000, 2960},
        {"08:00:00.030", "08:00:09", 0, 3960},
    };
    // In the first case the cut starts at 1000 although 1500 was asked, because that is the key
    // frame at or before it, and it ends at 2480, the last frame at or before 2500. The second
    // case gives only times of day, which are placed on the first frame's day. The third asks for
    // an end past the recording and gets the last frame.
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.from);
        ExportOptions options = optionsFor(ExportFormat::H264);
        const auto from = parseExportTime(entry.from);
        const auto to = parseExportTime(entry.to);
        ASSERT_TRUE(from && to);
        options.fromMs = from->absoluteMs;
        // A time of day is kept apart from an absolute time; parseExportTime fills only one of the
        // two, as the time tests below show.
        options.fromTimeOfDayMs = from->timeOfDayMs;
        options.toMs = to->absoluteMs;
        options.toTimeOfDayMs = to->timeOfDayMs;
        const std::string path = scratch_.file("cut.h264");
        const ExportReport report = exportPayload(payload, options, path);
        ASSERT_TRUE(report.complete()) << report.failure.value_or("");
        ASSERT_EQ(report.files.size(), 1u);
        EXPECT_EQ(report.files[0].firstTimeMs, kStartMs + entry.firstMs);
        EXPECT_EQ(report.files[0].lastTimeMs, kStartMs + entry.lastMs);
        // Frames are kFrameMs apart, so the count is the span divided by that step, plus one for
        // the first frame.
        const uint64_t expectedFrames = (entry.lastMs - entry.firstMs) / kFrameMs + 1;
        EXPECT_EQ(report.files[0].frames, expectedFrames);
        expectDecodes(path);
        EXPECT_EQ(probe(path)["streams"][0]["nb_read_frames"].asString(), std::to_string(expectedFrames));
    }
}

// A frame that fails its check and a hole are named; the frames behind them up to the next key
// frame are left out (a decoder could not show them), the rest decodes, and the export is partial.
TEST_F(RecordingExportTest, DamageIsNamedAndTheVideoBehindItStillDecodes) {
    const auto frames = testing::planFrames(h264(), {1});
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> payload = testing::layPayload(h264(), frames, &offsets);
    const size_t flipped = 30;  // a frame in the second group of pictures
    payload[offsets[flipped + 1] - 1] ^= 0x10;  // the access unit's last byte, which its check covers
    const uint64_t holeAt = offsets[80] + 100;  // cuts frame 80, takes 81 and 82, cuts 83
    // The hole runs to 50 bytes into frame 83.
    const uint64_t holeLength = offsets[83] + 50 - holeAt;
    Feeding feeding;
    feeding.holeAt = holeAt;
    feeding.holeLength = holeLength;
    // Both frame-based formats get the same payload and the same hole.
    for (ExportFormat format : {ExportFormat::H264, ExportFormat::Mp4}) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::string path = scratch_.file(format == ExportFormat::Mp4 ? "damaged.mp4" : "damaged.h264");
        const ExportReport report = exportPayload(payload, optionsFor(format), path, feeding);
        EXPECT_FALSE(report.complete());
        EXPECT_FALSE(report.failure) << *report.failure;
        ASSERT_GE(report.damage.size(), 3u) << "the flipped frame, the hole, the frames the hole cuts";
        EXPECT_EQ(report.damage[0].streamOffset, offsets[flipped]);
        EXPECT_EQ(report.damage[0].frameNumber, flipped);
        EXPECT_NE(report.damage[0].why.find("fails its check"), std::string::npos) << report.damage[0].why;
        // The hole must be reported with exactly the offset, length and reason handed to hole().
        const bool holeNamed = std::any_of(report.damage.begin(), report.damage.end(), [&](const auto& place) {
            return place.streamOffset == holeAt && place.length == holeLength && place.why == "unit 3 cannot be read";
        });
        EXPECT_TRUE(holeNamed);
        ASSERT_EQ(report.files.size(), 1u);
        // Frames 30 to 49 (up to the key frame 50) and frames 80 to the end (no key frame follows
        // the hole) are gone; frames 31 to 49 and 84 to 99 are the ones left out for want of a key.
        const uint64_t expected = frames.size() - (50 - flipped) - (frames.size() - 80);
        EXPECT_EQ(report.files[0].frames, expected);
        // That is 19 frames after the flipped one, plus every frame from 84 to the end, 19 +
        // (frames.size() - 84).
        EXPECT_EQ(report.files[0].framesWithoutKey, (50 - flipped - 1) + (frames.size() - 84));
        expectDecodes(path);
        EXPECT_EQ(probe(path)["streams"][0]["nb_read_frames"].asString(), std::to_string(expected));
    }
}

TEST_F(RecordingExportTest, TheStreamFormatStopsAtAHoleAndKeepsItsPart) {
    const std::vector<uint8_t> payload = testing::layPayload(h264(), testing::planFrames(h264(), {1}));
    const std::string path = scratch_.file("holed.stream");
    Feeding feeding;
    feeding.holeAt = 3 * 7001 + 5;
    feeding.holeLength = 65536;
    // The hole starts at byte 21008, five bytes after the third full piece ends.
    const ExportReport report = exportPayload(payload, optionsFor(ExportFormat::Stream), path, feeding);
    ASSERT_TRUE(report.failure);
    EXPECT_NE(report.failure->find("unit 3 cannot be read"), std::string::npos) << *report.failure;
    // The failed export reports no file and leaves nothing at the final path, while path + ".part"
    // keeps the 21008 bytes written before the hole.
    EXPECT_TRUE(report.files.empty());
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(testing::readFile(path + ".part"), std::vector<uint8_t>(payload.begin(), payload.begin() + 3 * 7001 + 5));
}

// What the format cannot take stops the export with a sentence that says what to do, and leaves
// no file behind.
TEST_F(RecordingExportTest, ChannelsAndCodecsTheFormatCannotTakeAreRefused) {
    // Four H.264 channels starting at 0, 500, 1000 and 1500 ms into the recording.
    const auto frames = testing::planFrames(h264(), {1, 2, 3, 4}, {0, 500, 1000, 1500});
    const std::vector<uint8_t> payload = testing::layPayload(h264(), frames);
    struct Case {
        ExportOptions options;
        const char* message;
    } cases[] = {
        {optionsFor(ExportFormat::H264), "the recording holds channels 1, 2, 3, 4: choose one with --channel N"},
        {optionsFor(ExportFormat::H265, 2), "channel 2 holds H.264 video, not H.265: export it with --format h264"},
        {optionsFor(ExportFormat::H264, 9), "no playable H.264 frames of channel 9 to export"},
    };
    // An H.264 export without --channel meets four channels, an H.265 export of channel 2 meets
    // H.264 video, and channel 9 has no frames. Each message must say what to do, and neither the
    // file nor its .part may remain.
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.message);
        const std::string path = scratch_.file("refused.h264");
        const ExportReport report = exportPayload(payload, entry.options, path);
        ASSERT_TRUE(report.failure);
        EXPECT_NE(report.failure->find(entry.message), std::string::npos) << *report.failure;
        EXPECT_FALSE(exists(path));
        EXPECT_FALSE(exists(path + ".part"));
    }
}

// An MP4's tracks are fixed by its first seconds: a channel that starts later is named, not
// silently dropped.
TEST_F(RecordingExportTest, AnMp4NamesAChannelThatAppearsAfterItsTracks) {
    // Channels 2 and 5 start 1000 and 3500 ms after channel 1. Only channel 5 comes too late for
    // the MP4's tracks, as the two-stream probe below confirms.
    const auto frames = testing::planFrames(h264(), {1, 2, 5}, {0, 1000, 3500});
    std::vector<uint64_t> offsets;
    const std::vector<uint8_t> payload = testing::layPayload(h264(), frames, &offsets);
    const std::string path = scratch_.file("late.mp4");
    const ExportReport report = exportPayload(payload, optionsFor(ExportFormat::Mp4), path);
    EXPECT_FALSE(report.failure);
    ASSERT_EQ(report.damage.size(), 1u);
    EXPECT_EQ(report.damage[0].channel, 5);
    EXPECT_NE(report.damage[0].why.find("channel 5 first appears after the MP4's tracks were declared"),
              std::string::npos) << report.damage[0].why;
    // Index of channel 5's first planned frame, whose offset the damage must carry.
    const size_t firstOfFive = static_cast<size_t>(
        std::find_if(frames.begin(), frames.end(), [](const PlannedFrame& frame) { return frame.channel == 5; }) -
        frames.begin());
    EXPECT_EQ(report.damage[0].streamOffset, offsets[firstOfFive]);
    EXPECT_EQ(probe(path)["streams"].size(), 2u);
}

TEST_F(RecordingExportTest, ADirectoryExportNamesItsFilesByChannelAndTime) {
    // Channel 2 starts 3000 ms in, and channel 4 starts at the beginning.
    const std::vector<uint8_t> payload = testing::layPayload(h264(), testing::planFrames(h264(), {2, 4}, {3000, 0}));
    // Every exporter shares one OutputNames, so a name already handed out in the first round gets
    // "-2" in the second.
    OutputNames names;
    std::vector<std::string> written;
    for (int round = 0; round < 2; ++round) {
        for (ExportFormat format : {ExportFormat::Mp4, ExportFormat::Stream}) {
            // An empty file path together with a directory and the base name "a" makes the
            // exporter choose the file name itself.
            RecordingExport exporter("/1/0/record/a.nvr", payload.size(), optionsFor(format),
                                     ExportTarget{"", scratch_.path(), "a", &names});
            exporter.payload(payload);
            const ExportReport report = exporter.finish();
            ASSERT_EQ(report.files.size(), 1u);
            written.push_back(std::filesystem::path(report.files[0].path).filename());
            EXPECT_TRUE(exists(report.files[0].path));
        }
        RecordingExport exporter("/1/0/record/a.nvr", payload.size(), optionsFor(ExportFormat::H264, 2),
                                 ExportTarget{"", scratch_.path(), "a", &names});
        exporter.payload(payload);
        const ExportReport report = exporter.finish();
        ASSERT_EQ(report.files.size(), 1u);
        written.push_back(std::filesystem::path(report.files[0].path).filename());
    }
    // MP4 names carry both channels and the earliest frame's time, 08:00:00 from channel 4. The
    // stream keeps the base name, and channel 2's H.264 file starts at 08:00:03.
    EXPECT_EQ(written, (std::vector<std::string>{"ch02+04-20260311-080000.mp4", "a.stream", "ch02-20260311-080003.h264",
                                                 "ch02+04-20260311-080000-2.mp4", "a-2.stream",
                                                 "ch02-20260311-080003-2.h264"}));
}

// Default ExportOptions with a channel set must make the constructor throw, and so must MP4 with
// channel 36.
TEST(ExportOptionsTest, OptionsTheStreamFormatCannotTakeAreRefused) {
    ExportOptions options;
    options.channel = 1;
    EXPECT_THROW(RecordingExport("/1/0/x.nvr", 0, options, ExportTarget{"/dev/null", "", "", nullptr}), std::exception);
    options.channel = 36;
    options.format = ExportFormat::Mp4;
    EXPECT_THROW(RecordingExport("/1/0/x.nvr", 0, options, ExportTarget{"/dev/null", "", "", nullptr}), std::exception);
}

TEST(ExportTimeTest, TheAcceptedFormsAndNoOthers) {
    struct Case {
        const char* text;
        std::optional<uint64_t> absoluteMs;
        std::optional<uint32_t> timeOfDayMs;
    } good[] = {
        {"2026-03-11 08:00:05", kStartMs + 5000, std::nullopt},
        {"2026-03-11T08:00:05.250", kStartMs + 5250, std::nullopt},
        {"2024-02-29 23:59:59.999", 1709251199999, std::nullopt},
        {"1970-01-01 00:00:00", 0, std::nullopt},
        {"08:00:05", std::nullopt, 28805000},
        {"00:00:00.001", std::nullopt, 1},
    };
    // 1709251199999 is the last millisecond of 29 February 2024, a leap day, while 2026-02-29 is
    // refused below. A time of day of 08:00:05 is 8 × 3,600,000 + 5,000 = 28,805,000.
    for (const Case& entry : good) {
        SCOPED_TRACE(entry.text);
        const auto parsed = parseExportTime(entry.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->absoluteMs, entry.absoluteMs);
        EXPECT_EQ(parsed->timeOfDayMs, entry.timeOfDayMs);
    }
    // Refused: a date alone, a one-digit hour, hour 24, minute 60, 29 February of a common year,
    // month 13, a one-digit fraction, two spaces, a trailing space and empty text.
    for (const char* bad : {"2026-03-11", "8:00:05", "24:00:00", "08:60:00", "2026-02-29 08:00:00",
                            "2026-13-01 08:00:00", "2026-03-11 08:00:05.5", "2026-03-11  08:00:05", "08:00:05 ", ""})
        EXPECT_FALSE(parseExportTime(bad)) << bad;
    // formatFrameTime shows milliseconds; compactFrameTime drops them and writes the form seen in
    // export file names.
    EXPECT_EQ(formatFrameTime(kStartMs + 5250), "2026-03-11 08:00:05.250");
    EXPECT_EQ(compactFrameTime(1709251199999), "20240229-235959");
    // kStartMs plus one hour is 09:00 on the first day. That day starts at kStartMs - 8 hours, so
    // 5000 ms of time of day lands at 00:00:05 of it.
    EXPECT_EQ(onDayOf(kStartMs + 3'600'000, 5000), kStartMs - 8 * 3'600'000 + 5000);
}

}  // namespace
}  // namespace nvrdisk
