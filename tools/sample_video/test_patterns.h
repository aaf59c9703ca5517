// The moving pictures of the sample channels, one kind per channel so a viewer tells them apart
// at a glance: colour bars sliding sideways, a bouncing box, a drifting zone plate, a turning
// colour sweep.
#pragma once

#include <cstdint>

namespace nvrsample {

// Paints frame `frameIndex` of `channel` (1 to 4) as packed RGB, width x height pixels, rows
// `stride` bytes apart.
void paintTestPattern(int channel, int frameIndex, uint8_t* rgb, int stride, int width, int height);

}  // namespace nvrsample
