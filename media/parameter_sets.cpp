// Walks the NAL units of an Annex-B access unit by their start codes (three or four bytes).
#include "nvrmedia/parameter_sets.h"

namespace nvrmedia {
namespace {

// The offset of the next three-byte start code at or after `from`; size when there is none.
size_t findStartCode(std::span<const uint8_t> bytes, size_t from) {
    for (size_t index = from; index + 3 <= bytes.size(); ++index)
        if (bytes[index] == 0 && bytes[index + 1] == 0 && bytes[index + 2] == 1) return index;
    return bytes.size();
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
    for (size_t code = findStartCode(accessUnit, 0); code < accessUnit.size();) {
        const size_t start = code + 3;
        const size_t next = findStartCode(accessUnit, start);
        // A unit ends where the next start code begins, without the zero byte of a four-byte one
        // (or trailing zeros, which carry nothing).
        size_t end = next;
        while (end > start && accessUnit[end - 1] == 0) --end;
        if (end > start && isParameterSet(codec, accessUnit[start])) {
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), accessUnit.begin() + static_cast<std::ptrdiff_t>(start),
                        accessUnit.begin() + static_cast<std::ptrdiff_t>(end));
        }
        code = next;
    }
    return sets;
}

}  // namespace nvrmedia
