// The recording format for programs that read a whole disk themselves (nvrdisk's sweep over every
// recording): the index file parser, the "INDX" table, the raw area from the boot record, the
// RawSuperBlock search and the stream's length field. The same code the recording library runs,
// linked from the static library quarnel_parts; libquarnel.so exports only its NVRFS_ functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarnel::parts {

constexpr uint32_t kUnitSize = 65536;
constexpr size_t kSectorSize = 512;

// What an index file tells: its stored times (year - 2000, month, day, hour, minute, second), the
// data unit of each logical unit, P, and the "INDX" table served behind the payload.
struct RecordingIndex {
    std::array<uint8_t, 6> begin{};
    std::array<uint8_t, 6> end{};
    std::vector<uint32_t> units;
    uint64_t payloadLength = 0;
    std::vector<uint8_t> indxTable;
};
// Parses index file bytes as the library does; nullopt for fewer than 32 bytes (the library refuses
// to open those).
std::optional<RecordingIndex> parseRecordingIndex(std::span<const uint8_t> indexFile);

// The raw data area on the disk, in bytes.
struct RawArea {
    uint64_t start = 0;
    uint64_t size = 0;
};
// From sector 0; nullopt when the boot record is not valid.
std::optional<RawArea> rawAreaOfBootRecord(std::span<const uint8_t> sector);
// The disk positions of the RawSuperBlock's places, in the order the library tries them.
std::vector<uint64_t> superBlockPositions(const RawArea& area);
// D (the unit where data unit 0 lies) from a sector at one of those places; nullopt when the
// sector holds no RawSuperBlock (wrong magic or too short).
std::optional<uint32_t> dataStartOfSuperBlock(std::span<const uint8_t> sector);
// The disk position of data unit `unit`; nullopt when the unit does not lie whole inside the area
// (the library fails such units like unreadable ones).
std::optional<uint64_t> unitPosition(const RawArea& area, uint32_t dataStart, uint32_t unit);

// The stream bytes of logical unit `logicalUnit` (stream offset 64 KiB * logicalUnit): a whole
// unit, fewer for the last, 0 beyond P.
uint32_t servedBytesOfUnit(uint64_t payloadLength, uint64_t logicalUnit);
// Writes P into stream bytes 68 to 71 where they fall inside `delivered` (stream bytes from
// `streamOffset` on), as the stream serves them; payloads under 72 bytes keep their bytes.
void patchLengthField(std::span<uint8_t> delivered, uint64_t streamOffset, uint64_t payloadLength);

}  // namespace quarnel::parts
