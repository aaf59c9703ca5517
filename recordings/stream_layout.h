// The served stream's layout: logical unit i holds stream bytes [64 KiB * i, 64 KiB * (i + 1)) up
// to P, and stream bytes 68 to 71 carry P (the table's offset) instead of the stored bytes.
#pragma once

#include <cstdint>
#include <span>

namespace quarnel {

constexpr uint64_t kLengthFieldOffset = 68;
constexpr uint64_t kLengthFieldSize = 4;

// Stream bytes of logical unit `logicalUnit`: a whole unit, fewer for the last, 0 beyond P.
uint32_t servedBytesOfUnit(uint64_t payloadLength, uint64_t logicalUnit);
// Writes P into the length field where it falls inside `delivered` (stream bytes from
// `streamOffset` on); a payload shorter than 72 bytes keeps its bytes.
void patchLengthField(std::span<uint8_t> delivered, uint64_t streamOffset, uint64_t payloadLength);

}  // namespace quarnel
