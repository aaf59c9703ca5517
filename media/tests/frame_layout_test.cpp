/*
 * Checks the frame layout byte by byte. It covers the channel byte naming channels 1 to 35, an
 * encode then decode round trip of every field, and how many skipped bytes each frame kind
 * carries. It also covers how short or unknown skipped bytes lose facts, headers that are refused,
 * and an access unit too long for the header's length field.
 */
#include <gtest/gtest.h>

#include <vector>

#include "nvrmedia/frame_layout.h"

namespace nvrmedia {
namespace {

TEST(ChannelByte, NamesChannelsOneToThirtyFive) {
    // Channels 1 to 9 map to digits and 10 to 35 map to 'A' to 'Z'; the mapping works both ways.
    const struct { int channel; uint8_t byte; } cases[] = {
        {1, '1'}, {9, '9'}, {10, 'A'}, {11, 'B'}, {35, 'Z'},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(channelByte(item.channel), item.byte) << item.channel;
        EXPECT_EQ(channelOfByte(item.byte), item.channel) << item.channel;
    }
    // Out-of-range channels encode as 0, and bytes beside the ranges ('0' before '1', '[' after
    // 'Z', lowercase) decode as channel 0.
    for (int outside : {0, -1, 36, 100}) EXPECT_EQ(channelByte(outside), 0) << outside;
    for (uint8_t none : {uint8_t{'0'}, uint8_t{'a'}, uint8_t{0}, uint8_t{'['}, uint8_t{0xFF}})
        EXPECT_EQ(channelOfByte(none), 0) << int{none};
}

// Deterministic filler (index 7 gives 52), with a four-byte start code in front so it looks like
// an Annex-B unit.
std::vector<uint8_t> someAccessUnit(size_t size) {
    std::vector<uint8_t> unit(size);
    for (size_t index = 0; index < size; ++index) unit[index] = static_cast<uint8_t>(index * 7 + 3);
    if (size >= 4) unit[0] = 0, unit[1] = 0, unit[2] = 0, unit[3] = 1;
    return unit;
}

FrameFacts decodeWhole(const std::vector<uint8_t>& bytes, FrameSpan& span) {
    // Assumes the header decodes. The skipped bytes are the skippedLength bytes right after the
    // kFrameHeaderSize-byte header.
    span = *decodeFrameHeader(bytes);
    decodeSkippedBytes(std::span(bytes).subspan(kFrameHeaderSize, span.skippedLength), span.facts);
    return span.facts;
}

// Every field goes into the bytes where the layout puts it and comes back out.
TEST(FrameLayout, EncodesAndDecodesEveryField) {
    FrameFacts key;
    key.channel = 12;
    key.kind = FrameKind::Key;
    key.timeMs = 1773216000123ull;  // 2026-03-11 08:00:00.123 on a recorder clock
    key.number = 0x01020304;
    key.picture = PictureFacts{1280, 720, 25, Codec::H265};
    const auto unit = someAccessUnit(300);
    const std::vector<uint8_t> bytes = encodeFrame(key, unit);

    // The twelve-byte header is followed by twenty skipped bytes (key frame facts) and then the
    // access unit, which starts at offset 32.
    ASSERT_EQ(bytes.size(), kFrameHeaderSize + kKeyFrameFactsSize + unit.size());
    // Channel 12 encodes as 'C', following the table above.
    EXPECT_EQ(bytes[0], 'C');
    EXPECT_EQ(bytes[1], '2');
    EXPECT_EQ(bytes[2], 'd');
    EXPECT_EQ(bytes[3], 'c');
    // A 24-bit little-endian length: 300 is stored as 0x2C, 0x01, 0x00.
    EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16, 300);
    EXPECT_EQ(bytes[7], accessUnitCheckByte(unit));
    EXPECT_EQ(bytes[8], kKeyFrameFactsSize);
    // Eight bytes of time, four of number and eight of picture facts, each in the order the
    // expected table groups them.
    const std::vector<uint8_t> skipped(bytes.begin() + 12, bytes.begin() + 32);
    const std::vector<uint8_t> expectedSkipped = {0x7B, 0xE8, 0xE8, 0xDB, 0x9C, 0x01, 0, 0,  // time
                                                  0x04, 0x03, 0x02, 0x01,                  // number
                                                  0x00, 0x05, 0xD0, 0x02, 25, '5', 0, 0};  // picture
    EXPECT_EQ(skipped, expectedSkipped);
    EXPECT_TRUE(std::equal(unit.begin(), unit.end(), bytes.begin() + 32));

    FrameSpan span;
    EXPECT_EQ(decodeWhole(bytes, span), key);
    EXPECT_EQ(span.payloadLength, 300u);
    EXPECT_EQ(span.size(), bytes.size());
}

TEST(FrameLayout, OtherKindsCarryTimeAndNumberOnly) {
    // Video and non-video frames skip only the timing bytes, so their picture stays empty and they
    // still round-trip.
    for (FrameKind kind : {FrameKind::Video, FrameKind::NotVideo}) {
        FrameFacts facts{3, kind, 5000, 77, std::nullopt};
        const auto bytes = encodeFrame(facts, someAccessUnit(10));
        EXPECT_EQ(bytes[8], kFrameTimingSize);
        FrameSpan span;
        EXPECT_EQ(decodeWhole(bytes, span), facts);
    }
}

// Frames written before the layout had times (or by other writers) skip fewer bytes: they are
// still frames, without the facts their skipped bytes cannot hold.
TEST(FrameLayout, ShortSkippedBytesGiveNoFacts) {
    const struct { size_t skipped; bool time; bool picture; } cases[] = {
        {0, false, false}, {8, false, false}, {11, false, false}, {12, true, false}, {19, true, false}, {20, true, true},
    };
    for (const auto& item : cases) {
        std::vector<uint8_t> skipped(item.skipped, 0);
        if (item.skipped >= 18) skipped[17] = '4';
        FrameFacts facts;
        facts.kind = FrameKind::Key;
        decodeSkippedBytes(skipped, facts);
        EXPECT_EQ(facts.timeMs.has_value(), item.time) << item.skipped;
        EXPECT_EQ(facts.number.has_value(), item.time) << item.skipped;
        EXPECT_EQ(facts.picture.has_value(), item.picture) << item.skipped;
    }
}

TEST(FrameLayout, KeyFrameWithAnUnknownCodecHasNoPictureFacts) {
    std::vector<uint8_t> skipped(20, 0);
    // '6' is no codec the decoder knows, so only the picture is dropped and the timing survives.
    skipped[17] = '6';
    FrameFacts facts;
    facts.kind = FrameKind::Key;
    decodeSkippedBytes(skipped, facts);
    EXPECT_TRUE(facts.timeMs.has_value());
    EXPECT_FALSE(facts.picture.has_value());
}

TEST(FrameLayout, RefusesWhatIsNoHeader) {
    auto bytes = encodeFrame(FrameFacts{1, FrameKind::Video, 1, 1, std::nullopt}, someAccessUnit(20));
    // Eleven bytes are one short of a header.
    EXPECT_FALSE(decodeFrameHeader(std::span(bytes).first(11)));
    // A changed byte 1, or an uppercase 'D' or 'C', makes the header unrecognisable.
    for (auto [at, value] : {std::pair{1, '1'}, {1, '5'}, {2, 'D'}, {3, 'C'}}) {
        auto broken = bytes;
        broken[at] = static_cast<uint8_t>(value);
        EXPECT_FALSE(decodeFrameHeader(broken)) << at << value;
    }
}

TEST(FrameLayout, AccessUnitTooLongForTheHeaderIsRefused) {
    // 2^24 is one past the largest length that 24 bits can hold.
    const std::vector<uint8_t> huge(size_t{1} << 24);
    EXPECT_THROW(encodeFrame(FrameFacts{1, FrameKind::Video, 1, 1, std::nullopt}, huge), std::length_error);
}

}  // namespace
}  // namespace nvrmedia
