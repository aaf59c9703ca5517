// The public pieces over the library's own parser and decoders, so both read a disk alike.
#include "quarnel/recording_parts.h"

#include "index_parser.h"
#include "indx_table.h"
#include "raw_area.h"
#include "stream_layout.h"

namespace quarnel::parts {
namespace {

// The bytes are returned in the order the index file stores them: year - 2000, month, day, hour,
// minute, second.
std::array<uint8_t, 6> timeBytes(const StoredTime& time) {
    return {time.year, time.month, time.day, time.hour, time.minute, time.second};
}

}  // namespace

std::optional<RecordingIndex> parseRecordingIndex(std::span<const uint8_t> indexFile) {
    // Index data shorter than the header is refused here, just as the library refuses to open it.
    if (indexFile.size() < kIndexHeaderSize) return std::nullopt;
    ParsedIndex parsed = parseIndex(indexFile);
    RecordingIndex index;
    index.begin = timeBytes(parsed.header.begin);
    index.end = timeBytes(parsed.header.end);
    index.units = std::move(parsed.units);
    index.payloadLength = parsed.payloadLength;
    // The table is built from the parser's entries in their order, so it matches what the library
    // serves behind the payload.
    index.indxTable = buildIndxTable(parsed.entries);
    return index;
}

std::optional<RawArea> rawAreaOfBootRecord(std::span<const uint8_t> sector) {
    const auto place = decodeBootRecord(sector);
    if (!place) return std::nullopt;
    return RawArea{place->start, place->size};
}

// Converts the public area type into the library's own, so the positions come out in the same
// order the library tries them.
std::vector<uint64_t> superBlockPositions(const RawArea& area) { return superBlockPlaces({area.start, area.size}); }

std::optional<uint32_t> dataStartOfSuperBlock(std::span<const uint8_t> sector) {
    // The size is checked first because decodeRawSuperBlock is given exactly kRawSuperBlockSize
    // bytes.
    if (sector.size() < kRawSuperBlockSize) return std::nullopt;
    const RawSuperBlock superBlock = decodeRawSuperBlock(sector.first(kRawSuperBlockSize));
    if (superBlock.magic != kRawSuperBlockMagic) return std::nullopt;
    return superBlock.dataStart;
}

std::optional<uint64_t> unitPosition(const RawArea& area, uint32_t dataStart, uint32_t unit) {
    const uint64_t first = uint64_t{dataStart} + unit;  // both 32-bit: no overflow in 64
    // This is the same bound as RawDevice::unitPosition with a count of 1. For example, with
    // dataStart 9, unit 54 and a 64-unit area, (63 + 1) * 65536 fits, giving area.start + 63 *
    // 65536.
    if ((first + 1) * kUnitSize > area.size) return std::nullopt;
    return area.start + first * kUnitSize;
}

uint32_t servedBytesOfUnit(uint64_t payloadLength, uint64_t logicalUnit) {
    // Both forwarders call the library's own functions, so tools and the stream cut and patch
    // bytes alike.
    return quarnel::servedBytesOfUnit(payloadLength, logicalUnit);
}

void patchLengthField(std::span<uint8_t> delivered, uint64_t streamOffset, uint64_t payloadLength) {
    quarnel::patchLengthField(delivered, streamOffset, payloadLength);
}

}  // namespace quarnel::parts
