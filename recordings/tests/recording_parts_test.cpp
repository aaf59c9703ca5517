// The public pieces (quarnel/recording_parts.h) that programs reading a whole disk use: from a
// disk's bytes alone they find the raw area and its data start with the library's superblock
// search, parse the index file, and put together exactly the stream the library serves.
#include "quarnel/recording_parts.h"

#include <gtest/gtest.h>

#include "memory_disk.h"

namespace quarnel {
namespace {

using parts::kSectorSize;
using parts::kUnitSize;

std::span<const uint8_t> sectorAt(const std::vector<uint8_t>& disk, uint64_t position) {
    if (position + kSectorSize > disk.size()) return {};
    return std::span<const uint8_t>(disk.data() + position, kSectorSize);
}

// The data start found by trying the places in the library's order; nullopt when none holds it.
std::optional<uint32_t> searchDataStart(const std::vector<uint8_t>& disk, const parts::RawArea& area) {
    for (const uint64_t position : parts::superBlockPositions(area))
        if (const auto dataStart = parts::dataStartOfSuperBlock(sectorAt(disk, position))) return dataStart;
    return std::nullopt;
}

// The stream put together unit by unit from the disk's bytes, as the sweep does.
std::vector<uint8_t> streamFromParts(const std::vector<uint8_t>& disk, const parts::RawArea& area, uint32_t dataStart,
                                     const parts::RecordingIndex& index) {
    std::vector<uint8_t> stream;
    for (uint64_t logical = 0; logical < index.units.size(); ++logical) {
        const uint32_t count = parts::servedBytesOfUnit(index.payloadLength, logical);
        const auto position = parts::unitPosition(area, dataStart, index.units[logical]);
        if (count == 0 || !position) break;
        stream.insert(stream.end(), disk.begin() + *position, disk.begin() + *position + count);
    }
    parts::patchLengthField(stream, 0, index.payloadLength);
    stream.insert(stream.end(), index.indxTable.begin(), index.indxTable.end());
    return stream;
}

TEST(RecordingParts, TheStreamPutTogetherFromTheDiskIsTheOneTheLibraryServes) {
    struct Case {
        nvrtest::SuperBlockPlaces places;
        bool found;
    } cases[] = {
        {{true, true, true}, true},
        {{false, true, false}, true},
        {{false, false, true}, true},
        {{false, false, false}, false},
    };
    const nvrtest::RecordingPlan recording =
        testing::recordingIn({40, 3, 4, 17}, 3 * kUnitSize + 5000, nvrtest::IndexStyle::Mixed);
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.places.unitStart << test.places.sectorSeven << test.places.lastUnit);
        const std::vector<uint8_t> disk = testing::recordingDiskBytes({recording}, 64, test.places);
        const auto area = parts::rawAreaOfBootRecord(sectorAt(disk, 0));
        ASSERT_TRUE(area);
        const auto dataStart = searchDataStart(disk, *area);
        ASSERT_EQ(dataStart.has_value(), test.found);
        if (!dataStart) continue;
        EXPECT_EQ(*parts::unitPosition(*area, *dataStart, 0), testing::dataUnitPosition(disk, 0));
        const auto index = parts::parseRecordingIndex(nvrtest::recordingIndexFile(recording));
        ASSERT_TRUE(index);
        EXPECT_EQ(index->units, recording.dataUnits);
        EXPECT_EQ(streamFromParts(disk, *area, *dataStart, *index), nvrtest::expectedStream(recording));
    }
}

TEST(RecordingParts, UnitsAndIndexDataOutsideWhatTheLibraryTakesAreRefused) {
    const parts::RawArea area{1 << 20, 10 * uint64_t{kUnitSize}};
    EXPECT_EQ(parts::unitPosition(area, 2, 7), (1 << 20) + 9 * uint64_t{kUnitSize});  // the area's last unit
    EXPECT_FALSE(parts::unitPosition(area, 2, 8));
    EXPECT_FALSE(parts::unitPosition(area, UINT32_MAX, UINT32_MAX));  // no wrap in the sum
    EXPECT_FALSE(parts::parseRecordingIndex(std::vector<uint8_t>(31)));
    EXPECT_TRUE(parts::parseRecordingIndex(std::vector<uint8_t>(32)));
    EXPECT_FALSE(parts::dataStartOfSuperBlock(std::vector<uint8_t>(kSectorSize)));  // no magic
    EXPECT_FALSE(parts::dataStartOfSuperBlock(std::vector<uint8_t>(100)));          // too short
}

TEST(RecordingParts, TheLengthFieldIsWrittenWhereverItFallsInAPiece) {
    const uint64_t payloadLength = 0x01020304;
    std::vector<uint8_t> piece(10, 0xAA);  // stream bytes 66..75
    parts::patchLengthField(piece, 66, payloadLength);
    EXPECT_EQ(piece, (std::vector<uint8_t>{0xAA, 0xAA, 0x04, 0x03, 0x02, 0x01, 0xAA, 0xAA, 0xAA, 0xAA}));
    std::vector<uint8_t> tail(2, 0xAA);  // stream bytes 70..71
    parts::patchLengthField(tail, 70, payloadLength);
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x02, 0x01}));
    std::vector<uint8_t> shortPayload(71, 0xAA);  // a payload under 72 bytes keeps its bytes
    parts::patchLengthField(shortPayload, 0, 71);
    EXPECT_EQ(shortPayload, std::vector<uint8_t>(71, 0xAA));
}

}  // namespace
}  // namespace quarnel
