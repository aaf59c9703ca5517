// Splits an Annex-B elementary stream into access units at its access unit delimiters, and tells
// which access units a player can start from (parameter sets and an IDR picture).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sample_stream_set.h"

namespace nvrsample {

struct AccessUnit {
    std::span<const uint8_t> bytes;  // from the delimiter's start code to the next one's
    bool randomAccess = false;       // holds an IDR picture
    bool parameterSets = false;      // holds the sequence and picture parameter sets (H.265: and VPS)
    bool key() const { return randomAccess && parameterSets; }
};

// The access units of `stream`, each beginning with the start code of an access unit delimiter
// (a zero byte in front of a three-byte start code belongs to it). Nullopt when the stream does not
// begin with a delimiter: bytes before the first one would belong to no access unit.
std::optional<std::vector<AccessUnit>> splitAccessUnits(std::span<const uint8_t> stream, StreamCodec codec);

}  // namespace nvrsample
