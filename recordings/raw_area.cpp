/*
 * Decodes where the raw data area lies from a boot record sector and reads the two fields of a
 * RawSuperBlock copy that the library uses. It also lists the disk positions where that superblock
 * may lie, in the order they are tried.
 */
#include "raw_area.h"

#include "index_records.h"
#include "nvr/byte_reader.h"

namespace quarnel {

std::optional<RawAreaPlace> decodeBootRecord(std::span<const uint8_t> sector) {
    nvr::ByteReader reader(sector);
    const uint8_t status = reader.u8(446);
    const bool marked = reader.u8(510) == 0x55 && reader.u8(511) == 0xAA;
    // All three checks must pass; a status byte other than 0x00 or 0x80, or a missing 0x55 0xAA
    // mark, leaves the area unknown.
    if (!reader.ok() || (status != 0x00 && status != 0x80) || !marked) return std::nullopt;
    const uint32_t startSector = reader.u32le(454) + reader.u32le(458);  // wraps in 32 bits, as stored
    return RawAreaPlace{uint64_t{startSector} * 512, uint64_t{reader.u32le(474)} * 512};
}

RawSuperBlock decodeRawSuperBlock(std::span<const uint8_t> copy) {
    nvr::ByteReader reader(copy);
    return {reader.u32le(4), reader.u32le(16)};
}

std::vector<uint64_t> superBlockPlaces(const RawAreaPlace& place) {
    std::vector<uint64_t> places{place.start, place.start + kSecondSuperBlockOffset};
    const uint64_t units = place.size / kUnitSize;
    // An area smaller than one unit has no last whole unit, so only the two places inside unit 0
    // are tried. For a 64-unit area, the third place is start + 63 * 65536.
    if (units > 0) places.push_back(place.start + (units - 1) * kUnitSize);
    return places;
}

}  // namespace quarnel
