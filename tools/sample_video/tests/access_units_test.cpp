// The access unit splitter on crafted streams (where the cuts must fall, what makes a key frame,
// streams that do not begin with a delimiter) in both codecs.
#include "access_units.h"

#include <gtest/gtest.h>

namespace nvrsample {
namespace {

using Bytes = std::vector<uint8_t>;

// A NAL unit with a four- or three-byte start code, its header bytes and a short body.
Bytes nal(std::initializer_list<uint8_t> header, bool longStartCode = true, Bytes body = {0xAB, 0xCD}) {
    // A four-byte (0, 0, 0, 1) or three-byte (0, 0, 1) start code, then the header bytes, then the
    // body.
    Bytes bytes = longStartCode ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
    bytes.insert(bytes.end(), header);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    // Concatenates the parts in order, with nothing between them.
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// H.264 NAL headers (nal_ref_idc 3 where the encoder sets it).
const Bytes kAud264 = nal({0x09}, true, {0xF0});
// Delimiters and parameter sets get four-byte start codes, and pictures three-byte ones. When a
// delimiter follows a picture, the cut must fall before its first zero, not at the 0, 0, 1 inside
// it.
const Bytes kSps264 = nal({0x67}), kPps264 = nal({0x68}), kIdr264 = nal({0x65}, false), kSlice264 = nal({0x41}, false);
// H.265 NAL headers: type << 1, then the layer and temporal id byte.
const Bytes kAud265 = nal({0x46, 0x01}, true, {0x50});
// A key unit needs all three H.265 parameter sets: the case without the VPS unit expects
// parameterSets false.
const Bytes kVps265 = nal({0x40, 0x01}), kSps265 = nal({0x42, 0x01}), kPps265 = nal({0x44, 0x01});
const Bytes kIdr265 = nal({0x26, 0x01}, false), kTrail265 = nal({0x02, 0x01}, false);

// The size and the two flags one access unit must have.
struct Expected {
    size_t size;
    bool randomAccess;
    bool parameterSets;
};

// A named stream in one codec and the units it must split into, in order.
struct SplitCase {
    const char* name;
    StreamCodec codec;
    Bytes stream;
    std::vector<Expected> units;
};

TEST(AccessUnits, StreamsAreCutAtEveryDelimiterAndKeyFramesNeedParameterSetsAndAnIdrPicture) {
    // A delimiter with a three-byte start code must also start a new unit.
    const Bytes aud3 = nal({0x09}, false, {0xF0});
    const SplitCase cases[] = {
        {"h264 key then other", StreamCodec::H264, joined({kAud264, kSps264, kPps264, kIdr264, kAud264, kSlice264}),
         {{kAud264.size() + kSps264.size() + kPps264.size() + kIdr264.size(), true, true},
          {kAud264.size() + kSlice264.size(), false, false}}},
        {"h264 delimiter with a three-byte start code", StreamCodec::H264, joined({aud3, kSlice264, aud3, kSlice264}),
         {{aud3.size() + kSlice264.size(), false, false}, {aud3.size() + kSlice264.size(), false, false}}},
        {"h264 idr without parameter sets", StreamCodec::H264, joined({kAud264, kIdr264}),
         {{kAud264.size() + kIdr264.size(), true, false}}},
        {"h264 parameter sets without idr", StreamCodec::H264, joined({kAud264, kSps264, kPps264, kSlice264}),
         {{kAud264.size() + kSps264.size() + kPps264.size() + kSlice264.size(), false, true}}},
        {"h264 parameter sets of the previous unit do not carry over", StreamCodec::H264,
         joined({kAud264, kSps264, kAud264, kPps264, kIdr264}),
         {{kAud264.size() + kSps264.size(), false, false}, {kAud264.size() + kPps264.size() + kIdr264.size(), true, false}}},
        {"h265 key then other", StreamCodec::H265, joined({kAud265, kVps265, kSps265, kPps265, kIdr265, kAud265, kTrail265}),
         {{kAud265.size() + kVps265.size() + kSps265.size() + kPps265.size() + kIdr265.size(), true, true},
          {kAud265.size() + kTrail265.size(), false, false}}},
        {"h265 without vps is no key frame", StreamCodec::H265, joined({kAud265, kSps265, kPps265, kIdr265}),
         {{kAud265.size() + kSps265.size() + kPps265.size() + kIdr265.size(), true, false}}},
        {"a lone delimiter", StreamCodec::H264, kAud264, {{kAud264.size(), false, false}}},
    };
    // SCOPED_TRACE adds the case name to every failure inside the loop.
    for (const SplitCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto units = splitAccessUnits(entry.stream, entry.codec);
        ASSERT_TRUE(units.has_value());
        ASSERT_EQ(units->size(), entry.units.size());
        size_t offset = 0;
        for (size_t index = 0; index < units->size(); ++index) {
            const AccessUnit& unit = (*units)[index];
            // Compares addresses, not contents: each unit must be a view into the input that
            // starts exactly where the previous one ended.
            EXPECT_EQ(unit.bytes.data(), entry.stream.data() + offset) << index;
            EXPECT_EQ(unit.bytes.size(), entry.units[index].size) << index;
            EXPECT_EQ(unit.randomAccess, entry.units[index].randomAccess) << index;
            EXPECT_EQ(unit.parameterSets, entry.units[index].parameterSets) << index;
            // offset advances by each unit's size, so the next unit's start is checked against the
            // end of this one.
            offset += unit.bytes.size();
        }
        // The sizes add up to the whole stream, so no bytes fall between units or after the last
        // one.
        EXPECT_EQ(offset, entry.stream.size()) << "the units cover the whole stream";
    }
}

TEST(AccessUnits, StreamsThatDoNotBeginWithADelimiterAreRefused) {
    const struct {
        const char* name;
        StreamCodec codec;
        Bytes stream;
    } cases[] = {
        {"empty", StreamCodec::H264, {}},
        {"no start code", StreamCodec::H264, {1, 2, 3, 4, 5, 6}},
        {"a slice first", StreamCodec::H264, joined({kSlice264, kAud264, kSlice264})},
        {"bytes before the delimiter", StreamCodec::H264, joined({Bytes{7, 7}, kAud264, kSlice264})},
        {"an h264 delimiter read as h265", StreamCodec::H265, joined({kAud264, kSlice264})},
        {"an h265 delimiter read as h264", StreamCodec::H264, joined({kAud265, kTrail265})},
        {"a start code without a header byte", StreamCodec::H264, {0, 0, 0, 1}},
    };
    // Each stream must give nullopt: empty input, no start code, something other than a delimiter
    // first, stray bytes before the delimiter, the other codec's delimiter, and a start code with
    // no header byte after it.
    for (const auto& entry : cases) EXPECT_FALSE(splitAccessUnits(entry.stream, entry.codec).has_value()) << entry.name;
}

}  // namespace
}  // namespace nvrsample
