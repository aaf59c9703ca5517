// The ffmpeg program encodes the test video; access units are split at the access unit delimiter
// the encoder puts in front of each one.
#include "encoded_video.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

#include "disk_image_builder.h"
#include "run_process.h"

namespace nvrdisk::testing {
namespace {

// True when a four-byte start code 00 00 00 01 begins at `at` and the NAL unit after it is an
// access unit delimiter: type 9 in H.264's five-bit field, 35 in H.265's six bits above the lowest
// bit.
bool delimiterAt(const std::vector<uint8_t>& bytes, size_t at, nvrmedia::Codec codec) {
    if (at + 5 > bytes.size() || bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 0 || bytes[at + 3] != 1)
        return false;
    const uint8_t header = bytes[at + 4];
    return codec == nvrmedia::Codec::H264 ? (header & 0x1F) == 9 : ((header >> 1) & 0x3F) == 35;
}

// Three-byte start codes also match the tail of four-byte ones; a key picture is NAL type 5 (an
// IDR slice) in H.264 and types 16 to 21 (IRAP pictures) in H.265.
bool holdsKeyPicture(const std::vector<uint8_t>& unit, nvrmedia::Codec codec) {
    for (size_t at = 0; at + 3 < unit.size(); ++at) {
        if (unit[at] != 0 || unit[at + 1] != 0 || unit[at + 2] != 1) continue;
        const uint8_t header = unit[at + 3];
        if (codec == nvrmedia::Codec::H264 && (header & 0x1F) == 5) return true;
        const int type = (header >> 1) & 0x3F;
        if (codec == nvrmedia::Codec::H265 && type >= 16 && type <= 21) return true;
    }
    return false;
}

EncodedVideo encode(nvrmedia::Codec codec) {
    nvrtest::TempDir scratch("nvrdisk-encoded-video");
    const bool h265 = codec == nvrmedia::Codec::H265;
    const std::string target = scratch.file(h265 ? "video.h265" : "video.h264");
    // The test pattern is 320x240 at 25 frames per second for 4 seconds, with no B-frames and a
    // group of 25 frames.
    std::vector<std::string> arguments = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                          "-t", "4", "-bf", "0", "-g", "25"};
    // aud=1 makes the encoder put a delimiter in front of every access unit, which the split below
    // relies on.
    if (h265) arguments.insert(arguments.end(), {"-c:v", "libx265", "-x265-params", "aud=1:log-level=error"});
    else arguments.insert(arguments.end(), {"-c:v", "libx264", "-x264-params", "aud=1"});
    arguments.push_back(target);
    const auto encoded = nvrtest::runProcess(arguments);
    if (!encoded.succeeded()) throw std::runtime_error("ffmpeg could not encode the test video: " + encoded.output);
    const std::vector<uint8_t> bytes = readFile(target);
    EncodedVideo video;
    video.codec = codec;
    std::vector<size_t> starts;
    for (size_t at = 0; at < bytes.size(); ++at)
        if (delimiterAt(bytes, at, codec)) starts.push_back(at);
    // The file's end closes the last unit; any bytes before the first delimiter belong to no unit.
    starts.push_back(bytes.size());
    for (size_t index = 0; index + 1 < starts.size(); ++index) {
        video.accessUnits.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(starts[index]),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(starts[index + 1]));
        video.keys.push_back(holdsKeyPicture(video.accessUnits.back(), codec));
    }
    return video;
}

}  // namespace

const EncodedVideo& encodedVideo(nvrmedia::Codec codec) {
    // Each codec is encoded once per test program; map elements do not move, so a returned
    // reference stays valid when the other codec is added.
    static std::map<nvrmedia::Codec, EncodedVideo> videos;
    auto found = videos.find(codec);
    if (found == videos.end()) found = videos.emplace(codec, encode(codec)).first;
    return found->second;
}

std::vector<PlannedFrame> planFrames(const EncodedVideo& video, const std::vector<int>& channels,
                                     const std::vector<uint64_t>& delaysMs, size_t notVideoEvery) {
    std::vector<PlannedFrame> frames;
    for (size_t index = 0; index < channels.size(); ++index) {
        // Channels past the end of delaysMs start with no delay.
        const uint64_t delay = index < delaysMs.size() ? delaysMs[index] : 0;
        for (size_t unit = 0; unit < video.accessUnits.size(); ++unit) {
            // Unit u of a channel lies at kStartMs + delay + 40u ms: with a delay of 10, unit 3
            // lies at kStartMs + 130.
            const uint64_t timeMs = kStartMs + delay + unit * kFrameMs;
            frames.push_back({channels[index], unit, timeMs, static_cast<uint32_t>(unit), false, true});
            // With notVideoEvery 3, units 2, 5, 8 and so on are each followed 1 ms later by a
            // frame that is not video, with unit 0 and number 0.
            if (notVideoEvery != 0 && unit % notVideoEvery == notVideoEvery - 1)
                frames.push_back({channels[index], 0, timeMs + 1, 0, true, true});
        }
    }
    // The stable sort keeps frames of equal time in channel order, and the extra millisecond puts
    // a not-video frame after its video frame.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const PlannedFrame& left, const PlannedFrame& right) { return left.timeMs < right.timeMs; });
    return frames;
}

std::vector<uint8_t> layPayload(const EncodedVideo& video, const std::vector<PlannedFrame>& frames,
                                std::vector<uint64_t>* offsets) {
    std::vector<uint8_t> bytes(128, 0);
    const std::vector<uint8_t> notVideo = {'a', 'u', 'd', 'i', 'o'};
    for (const PlannedFrame& planned : frames) {
        // Each offset is taken before its frame is appended, so it is the frame's first byte,
        // counting the 128-byte head.
        if (offsets != nullptr) offsets->push_back(bytes.size());
        nvrmedia::FrameFacts facts;
        facts.channel = planned.channel;
        // An untimed frame leaves timeMs and number unset.
        if (planned.timed) facts.timeMs = planned.timeMs;
        if (planned.timed) facts.number = planned.number;
        const bool key = !planned.notVideo && video.keys[planned.unit];
        facts.kind = planned.notVideo ? nvrmedia::FrameKind::NotVideo
                                      : key ? nvrmedia::FrameKind::Key : nvrmedia::FrameKind::Video;
        // Only key frames carry picture facts, and these repeat the encoder's size, rate and
        // codec.
        if (key) facts.picture = nvrmedia::PictureFacts{320, 240, 25, video.codec};
        const auto frame = nvrmedia::encodeFrame(facts, planned.notVideo ? notVideo : video.accessUnits[planned.unit]);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    // The length covers the head and the frames and is stored little-endian: 1000000 bytes
    // (0x000F4240) put 0x40, 0x42, 0x0F, 0x00 in bytes 68 to 71.
    for (int index = 0; index < 4; ++index) bytes[68 + index] = static_cast<uint8_t>(length >> (8 * index));
    return bytes;
}

std::vector<uint8_t> elementaryStream(const EncodedVideo& video, const std::vector<PlannedFrame>& frames, int channel) {
    std::vector<uint8_t> stream;
    // Frames that are not video and frames of other channels are left out; the rest keep the
    // planned order.
    for (const PlannedFrame& planned : frames)
        if (!planned.notVideo && planned.channel == channel)
            stream.insert(stream.end(), video.accessUnits[planned.unit].begin(), video.accessUnits[planned.unit].end());
    return stream;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace nvrdisk::testing
