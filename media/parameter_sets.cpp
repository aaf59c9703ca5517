// Walks the NAL units of an Annex-B access unit by their start codes (three or four bytes).
#include "nvrmedia/parameter_sets.h"

namespace nvrmedia {
namespace {

// The offset of the first byte behind the next start code at or after `from`; size when none.
size_t nextUnitStart(std::span<const uint8_t> bytes, size_t from) {
    for (size_t index = from; index + 3 <= bytes.size(); ++index)
        if (bytes[index] == 0 && bytes[index + 1] == 0 && bytes[index + 2] == 1) return index + 3;
    return bytes.size();
}

// The end of a NAL unit starting at `start`: where the next start code (with its leading zero
// of a four-byte one) begins.
size_t unitEnd(std::span<const uint8_t> bytes, size_t start) {
    const size_t next = nextUnitStart(bytes, start);
    if (next == bytes.size()) return bytes.size();
    size_t end = next - 3;
    while (end > start && bytes[end - 1] == 0) --end;
    return end;
}

bool isParameterSet(Codec codec, uint8_t firstByte) {
    if (codec == Codec::H264) {
        const int type = firstByte & 0x1F;
        return type == 7 || type == 8;
    }
    const int type = (firstByte >> 1) & 0x3F;
    return type >= 32 && type <= 34;
}

}  // namespace

std::vector<uint8_t> parameterSetsOf(Codec codec, std::span<const uint8_t> accessUnit) {
    std::vector<uint8_t> sets;
    for (size_t start = nextUnitStart(accessUnit, 0); start < accessUnit.size();) {
        const size_t end = unitEnd(accessUnit, start);
        if (end > start && isParameterSet(codec, accessUnit[start])) {
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), accessUnit.begin() + static_cast<std::ptrdiff_t>(start),
                        accessUnit.begin() + static_cast<std::ptrdiff_t>(end));
        }
        start = nextUnitStart(accessUnit, end);
    }
    return sets;
}

}  // namespace nvrmedia
