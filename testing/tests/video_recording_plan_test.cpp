// Recording plans that carry real access units: the payload is the head and the frames in the
// media frame layout (read back with the frame scanner), it can be written in pieces, and the
// index puts key frames' times into key_a / key_b in every index style.
#include <gtest/gtest.h>

#include <nvr/byte_reader.h>

#include "nvrmedia/frame_scanner.h"
#include "recording_builder.h"

namespace nvrtest {
namespace {

constexpr uint64_t kStartMs = 1773216000000ull;  // 2026-03-11 08:00:00

// Frames of two channels, interleaved in time, key every 25th per channel, with a non-video frame
// now and then; access units of `size` bytes that start with a delimiter.
std::vector<VideoFramePlan> interleavedFrames(uint32_t perChannel, size_t size) {
    std::vector<VideoFramePlan> frames;
    for (uint32_t number = 0; number < perChannel; ++number)
        for (int channel : {1, 2}) {
            VideoFramePlan frame;
            frame.facts.channel = channel;
            frame.facts.kind = number % 25 == 0 ? nvrmedia::FrameKind::Key : nvrmedia::FrameKind::Video;
            if (number % 40 == 7) frame.facts.kind = nvrmedia::FrameKind::NotVideo;
            frame.facts.timeMs = kStartMs + 40ull * number;
            frame.facts.number = number;
            if (frame.facts.kind == nvrmedia::FrameKind::Key)
                frame.facts.picture = nvrmedia::PictureFacts{1280, 720, 25, nvrmedia::Codec::H264};
            frame.accessUnit = {0, 0, 0, 1, 9, 0xF0};
            for (size_t index = frame.accessUnit.size(); index < size + number % 7; ++index)
                frame.accessUnit.push_back(static_cast<uint8_t>(index * 31 + number + channel));
            frames.push_back(std::move(frame));
        }
    return frames;
}

RecordingPlan videoRecording(std::vector<VideoFramePlan> frames, IndexStyle style) {
    RecordingPlan recording;
    recording.indexPath = "record/mix.nvr";
    recording.video = std::move(frames);
    recording.payloadLength = videoPayloadLength(recording.video);
    recording.style = style;
    recording.dataUnits = scatteredUnits(static_cast<uint32_t>((recording.payloadLength + kRawUnitSize - 1) / kRawUnitSize),
                                         40, 5);
    return recording;
}

struct Collected : nvrmedia::FrameListener {
    void onFrame(const nvrmedia::ScannedFrame& frame) override {
        offsets.push_back(frame.streamOffset);
        frames.push_back({frame.frame.facts, {frame.accessUnit.begin(), frame.accessUnit.end()}});
    }
    void onDamage(const nvrmedia::DamagedPlace& place) override { damage.push_back(place.why); }
    std::vector<uint64_t> offsets;
    std::vector<VideoFramePlan> frames;
    std::vector<std::string> damage;
};

Collected scan(std::span<const uint8_t> payload) {
    Collected collected;
    nvrmedia::FrameScanner scanner(collected);
    scanner.feed(payload);
    scanner.finish();
    return collected;
}

TEST(VideoRecordingPlan, ThePayloadIsTheHeadThenEveryFrameInTheFrameLayout) {
    const RecordingPlan recording = videoRecording(interleavedFrames(60, 900), IndexStyle::FrameLists);
    const std::vector<uint8_t> stream = expectedStream(recording);
    ASSERT_GT(stream.size(), recording.payloadLength);
    const std::span<const uint8_t> payload(stream.data(), recording.payloadLength);
    EXPECT_EQ(std::string(payload.begin(), payload.begin() + 4), "RHDR");
    EXPECT_EQ(nvr::ByteReader(payload).u32le(68), recording.payloadLength) << "the served stream names P";

    const Collected collected = scan(payload.subspan(kPayloadHeadSize));
    EXPECT_TRUE(collected.damage.empty()) << collected.damage.front();
    ASSERT_EQ(collected.frames.size(), recording.video.size());
    const std::vector<FrameStart> starts = recordingFrames(recording);
    ASSERT_EQ(starts.size(), recording.video.size());
    for (size_t index = 0; index < recording.video.size(); ++index) {
        EXPECT_EQ(collected.frames[index].facts, recording.video[index].facts) << index;
        EXPECT_EQ(collected.frames[index].accessUnit, recording.video[index].accessUnit) << index;
        EXPECT_EQ(collected.offsets[index] + kPayloadHeadSize, starts[index].offset) << index;
        EXPECT_EQ(starts[index].key, recording.video[index].facts.kind == nvrmedia::FrameKind::Key) << index;
    }
}

TEST(VideoRecordingPlan, PiecesOfThePayloadMatchTheWholePayload) {
    const RecordingPlan recording = videoRecording(interleavedFrames(120, 1500), IndexStyle::KeyRecords);
    std::vector<uint8_t> whole(recording.payloadLength + 3000);
    fillPayload(recording, 0, whole);
    const std::vector<FrameStart> frames = recordingFrames(recording);
    for (uint64_t offset : {uint64_t{0}, uint64_t{100}, frames[5].offset - 3, frames[70].offset + 17,
                            uint64_t{kRawUnitSize} - 1, recording.payloadLength - 50}) {
        std::vector<uint8_t> piece(2500);
        fillPayload(recording, frames, offset, piece);
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole.begin() + offset)) << offset;
    }
}

TEST(VideoRecordingPlan, APayloadLengthShortOfTheFramesLeavesOutTheFramesBeyondIt) {
    RecordingPlan recording = videoRecording(interleavedFrames(10, 500), IndexStyle::FrameLists);
    const std::vector<FrameStart> all = recordingFrames(recording);
    recording.payloadLength = all[12].offset;  // frame 12 would start at P
    EXPECT_EQ(recordingFrames(recording).size(), 12u);
    recording.payloadLength = all[12].offset + 1;  // frame 12 starts inside and is cut
    EXPECT_EQ(recordingFrames(recording).size(), 13u);
}

// The INDX table entries of a video plan name key frame headers, and key_a / key_b hold the time
// of the frame named: seconds since 1970 and milliseconds.
TEST(VideoRecordingPlan, IndexEntriesCarryKeyFrameTimesInEveryStyle) {
    // Small frames: a 64 KiB block holds far more than the 64 a frame list has room for.
    const std::vector<VideoFramePlan> frames = interleavedFrames(400, 150);
    for (IndexStyle style :
         {IndexStyle::KeyRecords, IndexStyle::FrameLists, IndexStyle::FourFrames, IndexStyle::OtherMode, IndexStyle::Mixed}) {
        SCOPED_TRACE(static_cast<int>(style));
        const RecordingPlan recording = videoRecording(frames, style);
        const std::vector<FrameStart> starts = recordingFrames(recording);
        const std::vector<uint8_t> table = expectedIndxTable(recording);
        nvr::ByteReader reader(table);
        const size_t entries = reader.u16le(10);
        ASSERT_EQ(entries, recording.dataUnits.size()) << "every block holds a key frame";
        for (size_t entry = 0; entry < entries; ++entry) {
            const size_t at = 16 + 20 * entry;
            const uint32_t offset = reader.u32le(at + 4);
            auto frame = std::find_if(starts.begin(), starts.end(), [&](const FrameStart& start) { return start.offset == offset; });
            ASSERT_NE(frame, starts.end()) << "entry " << entry << " names no frame header";
            EXPECT_TRUE(frame->key) << entry;
            EXPECT_EQ(reader.u32le(at + 12), *frame->timeMs / 1000) << entry;
            EXPECT_EQ(reader.u32le(at + 16), *frame->timeMs % 1000) << entry;
            if (style == IndexStyle::FrameLists) {
                // Every key frame is listed even when the block has more frames than room, so
                // the entry is the block's last key frame.
                const uint64_t blockEnd = (entry + 1) * uint64_t{kRawUnitSize};
                auto next = std::find_if(frame + 1, starts.end(), [&](const FrameStart& start) { return start.key; });
                EXPECT_TRUE(next == starts.end() || next->offset >= blockEnd) << entry;
            }
        }
    }
}

}  // namespace
}  // namespace nvrtest
