// The kept streams come from kept_streams.S (assembled with .incbin, so the build copies no
// bytes through the compiler); the frames are cut at the access unit delimiters the encoder put
// in front of every picture.
#include "sample_video.h"

#include <stdexcept>
#include <string>

#include "access_units.h"

extern "C" {
// Start and one-past-end symbols of each embedded file, defined by the assembled streams. C
// linkage keeps the names exactly as the assembler defines them.
extern const uint8_t nvrsample_ch1_h264[], nvrsample_ch1_h264_end[];
extern const uint8_t nvrsample_ch2_h264[], nvrsample_ch2_h264_end[];
extern const uint8_t nvrsample_ch3_h264[], nvrsample_ch3_h264_end[];
extern const uint8_t nvrsample_ch4_h264[], nvrsample_ch4_h264_end[];
extern const uint8_t nvrsample_ch1_h265[], nvrsample_ch1_h265_end[];
}

namespace nvrsample {
namespace {

// In the order of kKeptStreams.
const std::span<const uint8_t> kEmbedded[] = {
    {nvrsample_ch1_h264, nvrsample_ch1_h264_end}, {nvrsample_ch2_h264, nvrsample_ch2_h264_end},
    {nvrsample_ch3_h264, nvrsample_ch3_h264_end}, {nvrsample_ch4_h264, nvrsample_ch4_h264_end},
    {nvrsample_ch1_h265, nvrsample_ch1_h265_end},
};
// Only the counts are compared: adding a stream to kKeptStreams without its bytes here, or the
// reverse, stops the build. The order still has to be kept by hand.
static_assert(sizeof kEmbedded / sizeof kEmbedded[0] == kKeptStreamCount);

void require(bool condition, const KeptStream& stream, const std::string& what) {
    // A logic_error naming the kept file, so the first fact a stream gets wrong is reported.
    if (!condition) throw std::logic_error(std::string("kept stream ") + stream.fileName + ": " + what);
}

}  // namespace

// The span points straight into the program's read-only data. Nothing is copied, and it stays
// valid for the whole run.
std::span<const uint8_t> keptStreamBytes(int index) {
    if (index < 0 || index >= kKeptStreamCount) throw std::out_of_range("no kept stream " + std::to_string(index));
    return kEmbedded[index];
}

nvrmedia::Codec mediaCodec(StreamCodec codec) {
    return codec == StreamCodec::H264 ? nvrmedia::Codec::H264 : nvrmedia::Codec::H265;
}

std::vector<SampleFrame> keptStreamFrames(int index) {
    const std::span<const uint8_t> bytes = keptStreamBytes(index);  // throws for an index of no stream
    const KeptStream& stream = kKeptStreams[index];
    // nullopt when the stream does not begin with a delimiter, refused on the next line.
    const auto units = splitAccessUnits(bytes, stream.codec);
    require(units.has_value(), stream, "does not begin with an access unit delimiter");
    // The unit count must equal seconds * 25: 600 for the 24-second streams, 100 for the clip.
    require(units->size() == static_cast<size_t>(stream.seconds) * kFramesPerSecond, stream,
            std::to_string(units->size()) + " access units");
    const nvrmedia::PictureFacts picture{kPictureWidth, kPictureHeight, kFramesPerSecond, mediaCodec(stream.codec)};
    std::vector<SampleFrame> frames;
    for (uint32_t number = 0; number < units->size(); ++number) {
        const AccessUnit& unit = (*units)[number];
        // Frames 0, 25, 50 and so on must be key, and every other frame must not be. unit.key()
        // needs an IDR picture and parameter sets in the same access unit.
        const bool key = number % kKeyFrameInterval == 0;
        require(unit.key() == key, stream, "access unit " + std::to_string(number) + (key ? " is no key frame" : " is a key frame"));
        SampleFrame frame;
        frame.facts.channel = stream.channel;
        frame.facts.kind = key ? nvrmedia::FrameKind::Key : nvrmedia::FrameKind::Video;
        // Frame 26 is at startMs + 26 * 40 = startMs + 1040.
        frame.facts.timeMs = stream.startMs + uint64_t{number} * kFrameMs;
        frame.facts.number = number;
        // Only key frames carry picture facts; the others leave picture empty.
        if (key) frame.facts.picture = picture;
        // The frame points into the embedded stream instead of holding its own bytes.
        frame.accessUnit = unit.bytes;
        frames.push_back(frame);
    }
    return frames;
}

// Returns the first match in kKeptStreams order. The exception message names only the channel.
int keptStreamIndex(int channel, StreamCodec codec) {
    for (int index = 0; index < kKeptStreamCount; ++index)
        if (kKeptStreams[index].channel == channel && kKeptStreams[index].codec == codec) return index;
    throw std::out_of_range("no kept stream of channel " + std::to_string(channel));
}

}  // namespace nvrsample
