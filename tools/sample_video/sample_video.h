// The sample video carried inside the program: the kept streams' bytes and their frames, each with
// the facts the frame layout stamps on it (channel, time on the recorder's clock, number within
// the channel, picture facts of key frames).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nvrmedia/frame_layout.h"
#include "sample_stream_set.h"

namespace nvrsample {

struct SampleFrame {
    nvrmedia::FrameFacts facts;
    std::span<const uint8_t> accessUnit;  // inside the program's read-only data
};

// The bytes of kKeptStreams[index].
std::span<const uint8_t> keptStreamBytes(int index);

// The frames of kKeptStreams[index]: frame n is at startMs + 40 n ms with number n; key frames
// carry 1280 x 720, 25 frames per second and the stream's codec. Throws std::logic_error when the
// kept stream is not what sample_stream_set.h says (a stream replaced by hand), std::out_of_range
// for an index of no stream.
std::vector<SampleFrame> keptStreamFrames(int index);

// The index of the kept stream of `channel` in `codec`; throws std::out_of_range when there is none.
int keptStreamIndex(int channel, StreamCodec codec);

nvrmedia::Codec mediaCodec(StreamCodec codec);

}  // namespace nvrsample
