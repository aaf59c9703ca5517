// Real encoded video for the export tests: a short H.264 (or H.265) stream made once per test
// program with the ffmpeg program, split into access units, and laid into a recording's payload
// in the frame layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nvrmedia/frame_layout.h"

namespace nvrdisk::testing {

constexpr uint64_t kStartMs = 1773216000000;  // 2026-03-11 08:00:00 on the recorder's clock
constexpr uint32_t kFrameMs = 40;              // 25 frames per second

struct EncodedVideo {
    nvrmedia::Codec codec = nvrmedia::Codec::H264;
    std::vector<std::vector<uint8_t>> accessUnits;  // 4 s at 25 fps, a key frame every 25 frames
    std::vector<bool> keys;
};

// Encoded on first use (320x240 test pattern, 4 s, one key frame a second, AUD in every unit).
const EncodedVideo& encodedVideo(nvrmedia::Codec codec);

// One frame of a payload to lay out: access unit `unit` of the video as frame `number` of
// `channel` at `timeMs`; a frame that is not video carries a few bytes of its own.
struct PlannedFrame {
    int channel = 1;
    size_t unit = 0;
    uint64_t timeMs = 0;
    uint32_t number = 0;
    bool notVideo = false;
    bool timed = true;  // false: the frame's skipped bytes end before its time
};

// Every access unit of the video on each of `channels`, interleaved in time order, starting at
// kStartMs + `delaysMs[i]` for channel i (0 when not given); a frame that is not video after
// every `notVideoEvery` video frames (0: none).
std::vector<PlannedFrame> planFrames(const EncodedVideo& video, const std::vector<int>& channels,
                                     const std::vector<uint64_t>& delaysMs = {}, size_t notVideoEvery = 0);

// A payload: a 128-byte head that is no frame (bytes 68 to 71 hold the payload's length, as the
// stream serves them), then the frames. `offsets` receives each frame's stream offset.
std::vector<uint8_t> layPayload(const EncodedVideo& video, const std::vector<PlannedFrame>& frames,
                                std::vector<uint64_t>* offsets = nullptr);

// The access units of one channel's video frames, concatenated: the elementary stream.
std::vector<uint8_t> elementaryStream(const EncodedVideo& video, const std::vector<PlannedFrame>& frames, int channel);

std::vector<uint8_t> readFile(const std::string& path);

}  // namespace nvrdisk::testing
