// The parameter sets of an Annex-B access unit: what a container needs up front (its decoder
// configuration) to play the stream from its first key frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nvrmedia/frame_layout.h"

namespace nvrmedia {

// The SPS and PPS NAL units (H.264), or VPS, SPS and PPS (H.265), of the access unit in the order
// they appear, each behind a four-byte start code; empty when it carries none.
std::vector<uint8_t> parameterSetsOf(Codec codec, std::span<const uint8_t> accessUnit);

}  // namespace nvrmedia
