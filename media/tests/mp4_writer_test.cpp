// The parameter sets taken from an access unit, and the MP4 writer's handling of its sink.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "nvrmedia/mp4_writer.h"
#include "nvrmedia/parameter_sets.h"

namespace nvrmedia {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ParameterSets, OnlyTheParameterSetsOfTheCodecWithFourByteStartCodes) {
    // Every expected output restarts each kept unit with a four-byte start code. Delimiters,
    // slices, and the empty unit after a trailing start code are dropped.
    struct Case {
        const char* name;
        Codec codec;
        Bytes accessUnit;
        Bytes expected;
    } cases[] = {
        {"H.264: delimiter, SPS, PPS, IDR; three- and four-byte start codes", Codec::H264,
         {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x67, 0x42, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88},
         {0, 0, 0, 1, 0x67, 0x42, 0x1E, 0, 0, 0, 1, 0x68, 0xCE}},
        {"H.264: a picture without parameter sets", Codec::H264, {0, 0, 1, 0x41, 0x9A, 0x00}, {}},
        {"H.265: delimiter, VPS, SPS, PPS, IDR", Codec::H265,
         {0, 0, 0, 1, 0x46, 0x01, 0x50, 0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 0, 1, 0x44,
          0x01, 0xC1, 0, 0, 0, 1, 0x26, 0x01, 0xAF},
         {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 0, 1, 0x44, 0x01, 0xC1}},
        {"no start code at all", Codec::H264, {0x67, 0x42, 0x00}, {}},
        {"a start code at the very end", Codec::H264, {0, 0, 1, 0x67, 0x42, 0, 0, 1}, {0, 0, 0, 1, 0x67, 0x42}},
    };
    for (const Case& entry : cases) EXPECT_EQ(parameterSetsOf(entry.codec, entry.accessUnit), entry.expected) << entry.name;
}

// A sink that fails (a full disk) stops the writer with the sink's own exception, not a crash in
// the muxer's callback or a file that looks finished.
TEST(Mp4Writer, TheSinksFailurePassesThrough) {
    // Parameter sets in the form parameterSetsOf returns them: SPS then PPS.
    const Mp4Track track{1, PictureFacts{320, 240, 25, Codec::H264},
                         {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0D, 0xDA, 0x05, 0x07, 0xEC, 0x04, 0x40, 0, 0, 0, 1, 0x68,
                          0xCE, 0x3C, 0x80}};
    size_t written = 0;
    // Lets the first call through and throws on every later one.
    const auto failingSink = [&written](std::span<const uint8_t> bytes) {
        if (written > 0) throw std::runtime_error("disk full");
        written += bytes.size();
    };
    const auto writeTwoHundredFrames = [&] {
        Mp4Writer writer({track}, 1773216000000, failingSink);
        const Bytes picture = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
        // Key frames every 25 frames close fragments, so the sink is called again after the head
        // and throws.
        for (uint64_t frame = 0; frame < 200; ++frame) writer.write(0, frame * 40, 40, frame % 25 == 0, picture);
        writer.finish();
    };
    // Mp4Error derives from std::runtime_error, so it must be caught first to tell the muxer's
    // failure from the sink's.
    try {
        writeTwoHundredFrames();
        ADD_FAILURE() << "the writer finished although its sink failed";
    } catch (const Mp4Error& error) {
        ADD_FAILURE() << "the muxer's error instead of the sink's: " << error.what();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk full");
    }
    // Shows the head went out through the first, successful sink call.
    EXPECT_GT(written, 0u) << "the head went out before the failure";
}

}  // namespace
}  // namespace nvrmedia
