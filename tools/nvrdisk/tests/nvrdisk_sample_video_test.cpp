// The sample recordings hold real video: each exported recording's frames, found with the frame
// scanner and written out channel by channel as elementary streams, decode without a single error
// in the ffmpeg program, ffprobe counts exactly the frames written, and the caption burned into the
// pictures shows the time the frame layout stamps on the frame.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "burned_text.h"
#include "disk_image_builder.h"
#include "nvrmedia/frame_scanner.h"
#include "run_process.h"
#include "sample_devices.h"
#include "sample_recordings.h"

namespace nvrdisk {
namespace {

std::vector<uint8_t> readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One channel's frames of a recording as they were found.
struct ChannelFrames {
    std::optional<nvrmedia::Codec> codec;
    std::vector<uint8_t> elementaryStream;
    std::vector<nvrmedia::FrameFacts> frames;
};

struct ByChannel : nvrmedia::FrameListener {
    void onFrame(const nvrmedia::ScannedFrame& frame) override {
        const nvrmedia::FrameFacts& facts = frame.frame.facts;
        if (facts.kind == nvrmedia::FrameKind::NotVideo) return;
        ChannelFrames& channel = channels[facts.channel];
        if (facts.picture) channel.codec = facts.picture->codec;
        channel.elementaryStream.insert(channel.elementaryStream.end(), frame.accessUnit.begin(), frame.accessUnit.end());
        channel.frames.push_back(facts);
    }
    void onDamage(const nvrmedia::DamagedPlace& place) override { damage.push_back(place.why); }
    std::map<int, ChannelFrames> channels;
    std::vector<std::string> damage;
};

ByChannel framesOf(const std::vector<uint8_t>& exported) {
    ByChannel found;
    nvrmedia::FrameScanner scanner(found);
    scanner.feed(exported);
    scanner.finish();
    return found;
}

// The frames ffprobe counts in an elementary stream, with the picture size it reads.
std::string probe(const std::string& path) {
    const auto probed = nvrtest::runProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                             "csv=p=0", path});
    EXPECT_TRUE(probed.succeeded()) << probed.output;
    return probed.output;
}

// Pictures `numbers` of an elementary stream decoded to 8-bit grey, one after the other.
std::vector<uint8_t> greyPictures(const std::string& path, const std::vector<uint32_t>& numbers, const std::string& out) {
    std::string select;
    for (uint32_t number : numbers) select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(number) + ")";
    const auto decoded = nvrtest::runProcess({"ffmpeg", "-v", "error", "-xerror", "-i", path, "-vf", "select=" + select,
                                              "-fps_mode", "passthrough", "-pix_fmt", "gray", "-f", "rawvideo", "-y", out});
    EXPECT_TRUE(decoded.succeeded() && decoded.output.empty()) << decoded.output;
    return readLocalFile(out);
}

// Font pixels of the caption whose centre in the decoded picture is not what the font says:
// lit pixels must be bright, the box around them dark.
std::vector<std::string> captionMismatches(const uint8_t* picture, const std::string& text) {
    const nvrsample::CaptionPlace place = nvrsample::kCaptionPlace;
    std::vector<std::string> wrong;
    for (size_t index = 0; index < text.size(); ++index)
        for (int row = 0; row < nvrsample::kGlyphHeight; ++row)
            for (int column = 0; column < nvrsample::kCellWidth; ++column) {
                const int x = place.left + (static_cast<int>(index) * nvrsample::kCellWidth + column) * place.scale + place.scale / 2;
                const int y = place.top + row * place.scale + place.scale / 2;
                const uint8_t luma = picture[static_cast<size_t>(y) * 1280 + x];
                const bool lit = nvrsample::glyphPixel(text[index], column, row);
                if (lit ? luma < 160 : luma > 96)
                    wrong.push_back("'" + std::string(1, text[index]) + "' (" + std::to_string(column) + "," +
                                    std::to_string(row) + ") luma " + std::to_string(luma));
            }
    return wrong;
}

class NvrdiskSampleVideo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sample_ = std::make_unique<testing::SampleDevices>("nvrdisk-sample-video");
        ASSERT_TRUE(sample_->made().succeeded()) << sample_->made().output;
    }
    static void TearDownTestSuite() { sample_.reset(); }

    static ByChannel exportedFrames(const nvrtest::RecordingPlan& recording) {
        const std::string target = sample_->file("export.stream");
        const auto exported = sample_->run({"export", "/1/0/" + recording.indexPath, target});
        EXPECT_TRUE(exported.succeeded()) << exported.output;
        return framesOf(readLocalFile(target));
    }
    static std::string writeStream(const ChannelFrames& channel, int number) {
        const std::string path = sample_->file("channel" + std::to_string(number) +
                                                (channel.codec == nvrmedia::Codec::H265 ? ".h265" : ".h264"));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(channel.elementaryStream.data()),
                   static_cast<std::streamsize>(channel.elementaryStream.size()));
        return path;
    }
    static std::string file(const std::string& name) { return sample_->file(name); }

private:
    static inline std::unique_ptr<testing::SampleDevices> sample_;
};

TEST_F(NvrdiskSampleVideo, EveryRecordingsChannelsDecodeWithoutErrorsToTheFramesWritten) {
    struct Expected {
        std::map<int, size_t> framesPerChannel;
        const char* codec;
    };
    const std::vector<Expected> expected = {
        {{{1, 600}}, "h264"}, {{{2, 600}}, "h264"}, {{{3, 600}}, "h264"}, {{{4, 600}}, "h264"},
        {{{1, 200}, {2, 200}, {3, 200}, {4, 200}}, "h264"}, {{{1, 100}}, "hevc"},
    };
    const auto recordings = sampleRecordings();
    ASSERT_EQ(recordings.size(), expected.size());
    for (size_t index = 0; index < recordings.size(); ++index) {
        SCOPED_TRACE(recordings[index].indexPath);
        const ByChannel found = exportedFrames(recordings[index]);
        EXPECT_TRUE(found.damage.empty()) << found.damage.front();
        ASSERT_EQ(found.channels.size(), expected[index].framesPerChannel.size());
        for (const auto& [number, channel] : found.channels) {
            SCOPED_TRACE("channel " + std::to_string(number));
            ASSERT_EQ(channel.frames.size(), expected[index].framesPerChannel.at(number));
            const std::string path = writeStream(channel, number);
            const auto decoded = nvrtest::runProcess({"ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
            EXPECT_TRUE(decoded.succeeded()) << decoded.output;
            EXPECT_EQ(decoded.output, "") << "ffmpeg reports no error";
            EXPECT_EQ(probe(path), std::string(expected[index].codec) + ",1280,720," +
                                       std::to_string(channel.frames.size()) + "\n");
        }
    }
}

// The caption of a picture shows the channel and the time its frame carries, so the times the
// sample stamps on the frames are the cameras' own.
TEST_F(NvrdiskSampleVideo, TheBurnedInCaptionShowsTheTimeTheFrameCarries) {
    const auto recordings = sampleRecordings();
    for (size_t index : {size_t{2}, size_t{4}, size_t{5}}) {  // channel 3, the interleaved recording, the H.265 clip
        SCOPED_TRACE(recordings[index].indexPath);
        const ByChannel found = exportedFrames(recordings[index]);
        for (const auto& [number, channel] : found.channels) {
            SCOPED_TRACE("channel " + std::to_string(number));
            const std::vector<uint32_t> pictures = {0, 37, static_cast<uint32_t>(channel.frames.size() - 1)};
            const std::vector<uint8_t> grey = greyPictures(writeStream(channel, number), pictures, file("pictures.grey"));
            ASSERT_EQ(grey.size(), pictures.size() * 1280 * 720);
            for (size_t picture = 0; picture < pictures.size(); ++picture) {
                const nvrmedia::FrameFacts& facts = channel.frames[pictures[picture]];
                ASSERT_TRUE(facts.timeMs.has_value());
                const std::string text = nvrsample::captionText(number, *facts.timeMs, 25);
                const auto wrong = captionMismatches(grey.data() + picture * 1280 * 720, text);
                EXPECT_TRUE(wrong.empty()) << text << ": " << wrong.size() << " font pixels differ, first " << wrong.front();
            }
            // The same comparison tells a wrong time: picture 37's caption is not picture 0's.
            const std::string other = nvrsample::captionText(number, *channel.frames[0].timeMs, 25);
            EXPECT_FALSE(captionMismatches(grey.data() + 1280 * 720, other).empty());
        }
    }
}

}  // namespace
}  // namespace nvrdisk
