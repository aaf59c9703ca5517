// The kept sample streams: which file holds which channel, codec, length and start time. The
// encoder writes exactly these files and the embedding serves exactly these, so both read the
// facts from here.
#pragma once

#include <cstdint>

namespace nvrsample {

enum class StreamCodec { H264, H265 };

constexpr int kPictureWidth = 1280;
constexpr int kPictureHeight = 720;
constexpr int kFramesPerSecond = 25;
constexpr int kFrameMs = 1000 / kFramesPerSecond;
constexpr int kKeyFrameInterval = kFramesPerSecond;  // a key frame every second

// 2026-03-11 08:00:00 on the recorder's clock (milliseconds since 1970, no zone): the four cameras
// start recording together.
constexpr uint64_t kCamerasStartMs = 1773216000000ull;
// 2026-03-11 08:05:00: a later short clip of channel 1, recorded as H.265.
constexpr uint64_t kH265ClipStartMs = kCamerasStartMs + 5 * 60 * 1000;

struct KeptStream {
    const char* fileName;  // in tools/sample_video/streams/
    int channel;
    StreamCodec codec;
    int seconds;
    uint64_t startMs;      // time of the first frame
};

inline constexpr KeptStream kKeptStreams[] = {
    {"ch1.h264", 1, StreamCodec::H264, 24, kCamerasStartMs},
    {"ch2.h264", 2, StreamCodec::H264, 24, kCamerasStartMs},
    {"ch3.h264", 3, StreamCodec::H264, 24, kCamerasStartMs},
    {"ch4.h264", 4, StreamCodec::H264, 24, kCamerasStartMs},
    {"ch1.h265", 1, StreamCodec::H265, 4, kH265ClipStartMs},
};
constexpr int kKeptStreamCount = static_cast<int>(sizeof kKeptStreams / sizeof kKeptStreams[0]);

}  // namespace nvrsample
