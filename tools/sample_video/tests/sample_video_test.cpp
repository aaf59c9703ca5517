// The embedded streams are the kept files byte for byte, and their frames carry the facts the
// sample recordings stamp on them; the caption text says the frame's time.
#include "sample_video.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "access_units.h"
#include "burned_text.h"

namespace nvrsample {
namespace {

// A missing or unreadable file yields an empty vector, which the caller's ASSERT_FALSE reports.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SampleVideo, TheProgramCarriesTheKeptStreamsByteForByte) {
    for (int index = 0; index < kKeptStreamCount; ++index) {
        SCOPED_TRACE(kKeptStreams[index].fileName);
        // SAMPLE_STREAMS_DIR is a macro the build provides, naming the directory that holds the
        // kept files.
        const std::vector<uint8_t> kept = readFile(std::string(SAMPLE_STREAMS_DIR) + "/" + kKeptStreams[index].fileName);
        ASSERT_FALSE(kept.empty());
        const std::span<const uint8_t> embedded = keptStreamBytes(index);
        // The four-iterator std::equal also fails when the two lengths differ, not just when bytes
        // differ.
        EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), kept.begin(), kept.end()));
    }
    // keptStreamFrames checks the index through keptStreamBytes, so both of its ends throw before
    // any splitting.
    EXPECT_THROW(keptStreamBytes(kKeptStreamCount), std::out_of_range);
    EXPECT_THROW(keptStreamFrames(-1), std::out_of_range);
    EXPECT_THROW(keptStreamFrames(kKeptStreamCount), std::out_of_range);
}

TEST(SampleVideo, FramesFollowEachOtherWithTheirTimesNumbersAndKeyFrameFacts) {
    for (int index = 0; index < kKeptStreamCount; ++index) {
        const KeptStream& stream = kKeptStreams[index];
        SCOPED_TRACE(stream.fileName);
        const std::vector<SampleFrame> frames = keptStreamFrames(index);
        ASSERT_EQ(frames.size(), static_cast<size_t>(stream.seconds * kFramesPerSecond));
        // next walks the embedded stream. Each frame must begin where the previous one ended, and
        // after the loop next must sit at the stream's end, so the frames cover the stream with no
        // gaps or overlaps.
        const uint8_t* next = keptStreamBytes(index).data();
        for (uint32_t number = 0; number < frames.size(); ++number) {
            const SampleFrame& frame = frames[number];
            // 25, 40 and 1280 x 720 are written as literals, not as the constants. A change in
            // sample_stream_set.h therefore makes this test fail instead of moving along with it.
            const bool key = number % 25 == 0;
            ASSERT_EQ(frame.accessUnit.data(), next) << number;
            next += frame.accessUnit.size();
            EXPECT_EQ(frame.facts.channel, stream.channel);
            EXPECT_EQ(frame.facts.kind, key ? nvrmedia::FrameKind::Key : nvrmedia::FrameKind::Video) << number;
            EXPECT_EQ(frame.facts.timeMs, stream.startMs + 40ull * number);
            EXPECT_EQ(frame.facts.number, number);
            if (key)
                EXPECT_EQ(frame.facts.picture, (nvrmedia::PictureFacts{1280, 720, 25, mediaCodec(stream.codec)}));
            else
                EXPECT_FALSE(frame.facts.picture.has_value()) << number;
        }
        EXPECT_EQ(next, keptStreamBytes(index).data() + keptStreamBytes(index).size());
    }
}

TEST(SampleVideo, StreamsAreFoundByChannelAndCodec) {
    EXPECT_EQ(kKeptStreams[keptStreamIndex(3, StreamCodec::H264)].fileName, std::string("ch3.h264"));
    EXPECT_EQ(kKeptStreams[keptStreamIndex(1, StreamCodec::H265)].fileName, std::string("ch1.h265"));
    // Channel 2 has only an H.264 stream, so looking up its H.265 stream throws.
    EXPECT_THROW(keptStreamIndex(2, StreamCodec::H265), std::out_of_range);
}

TEST(Caption, SaysChannelDateTimeAndFrameWithinTheSecond) {
    const struct {
        int channel;
        uint64_t timeMs;
        const char* text;
    } cases[] = {
        {1, kCamerasStartMs, "CH1 2026-03-11 08:00:00 00"},
        {4, kCamerasStartMs + 7 * 1000 + 12 * 40, "CH4 2026-03-11 08:00:07 12"},
        {2, kCamerasStartMs + 23 * 1000 + 24 * 40, "CH2 2026-03-11 08:00:23 24"},
        {1, kH265ClipStartMs + 3 * 1000, "CH1 2026-03-11 08:05:03 00"},
        {3, 1709251199000ull, "CH3 2024-02-29 23:59:59 00"},  // a leap day's last second
        {12, 0, "CH12 1970-01-01 00:00:00 00"},
    };
    // All cases use 25 fps, so the frame is the millisecond within the second times 25 / 1000: 12
    // * 40 = 480 gives 12 and 24 * 40 = 960 gives 24. Other cases cover the last second of a leap
    // day, an unpadded two-digit channel and time zero.
    for (const auto& entry : cases) EXPECT_EQ(captionText(entry.channel, entry.timeMs, 25), entry.text);
}

// Compares all 91 pairs of the 14 caption characters and fails when two light exactly the same
// pixels. A character missing from the font reads as blank, so two missing characters would fail
// here.
TEST(Caption, EveryCharacterOfACaptionHasItsOwnGlyph) {
    const std::string characters = "0123456789CH-:";
    for (size_t first = 0; first < characters.size(); ++first)
        for (size_t second = first + 1; second < characters.size(); ++second) {
            bool differ = false;
            for (int row = 0; row < kGlyphHeight; ++row)
                for (int column = 0; column < kGlyphWidth; ++column)
                    differ |= glyphPixel(characters[first], column, row) != glyphPixel(characters[second], column, row);
            EXPECT_TRUE(differ) << characters[first] << " and " << characters[second];
        }
}

}  // namespace
}  // namespace nvrsample
