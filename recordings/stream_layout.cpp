/*
 * Computes how many stream bytes each logical unit serves and overwrites the length field in
 * delivered bytes with the payload length P.
 */
#include "stream_layout.h"

#include <algorithm>
#include <array>

#include "index_records.h"
#include "nvr/byte_reader.h"

namespace quarnel {

uint32_t servedBytesOfUnit(uint64_t payloadLength, uint64_t logicalUnit) {
    const uint64_t start = logicalUnit * kUnitSize;  // logical units are at most 2^32: no overflow
    if (start >= payloadLength) return 0;
    // With P = 2 * 65536 + 5000, unit 1 serves 65536 bytes, unit 2 serves 5000 and unit 3 serves
    // 0.
    return static_cast<uint32_t>(std::min<uint64_t>(kUnitSize, payloadLength - start));
}

void patchLengthField(std::span<uint8_t> delivered, uint64_t streamOffset, uint64_t payloadLength) {
    if (payloadLength < kLengthFieldOffset + kLengthFieldSize) return;
    std::array<uint8_t, kLengthFieldSize> field{};
    // Only the low 32 bits of P are stored, in little-endian order.
    nvr::ByteWriter(field.data(), field.size()).u32le(0, static_cast<uint32_t>(payloadLength));
    for (uint64_t index = 0; index < kLengthFieldSize; ++index) {
        const uint64_t at = kLengthFieldOffset + index;
        // Only bytes inside the delivered window are patched. For example, with streamOffset 70
        // and 10 bytes delivered, stream bytes 70 and 71 go to delivered[0] and delivered[1].
        if (at >= streamOffset && at - streamOffset < delivered.size()) delivered[at - streamOffset] = field[index];
    }
}

}  // namespace quarnel
