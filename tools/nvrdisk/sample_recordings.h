// The recordings on drive 1 of `nvrdisk sample`: real video of one morning. Four cameras record
// together from 2026-03-11 08:00:00 for 24 seconds, one recording per channel; a recording of the
// first 8 seconds with the four channels' frames interleaved in time order, as a vehicle recorder
// writes them; and a 4-second H.265 clip of channel 1 at 08:05:00. Index files in /1/0/record/,
// payload units spread over the raw data area, partly out of order and with gaps, as a recorder
// leaves them. The pictures come from the kept sample streams (tools/sample_video).
#pragma once

#include <vector>

#include "recording_builder.h"

namespace nvrdisk {

// Channels 1 to 4 in order, then the interleaved recording, then the H.265 clip.
std::vector<nvrtest::RecordingPlan> sampleRecordings();

inline constexpr int sampleInterleavedSeconds = 8;

}  // namespace nvrdisk
