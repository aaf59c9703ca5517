#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nvrmedia/frame_scanner.h"

namespace nvrmedia {
namespace {

// What the scanner reported, in order: "F<offset>:<channel>/<number>" per frame,
// "D<offset>+<length>:<why>" per damaged place.
class Recorder : public FrameListener {
public:
    void onFrame(const ScannedFrame& frame) override {
        events.push_back("F" + std::to_string(frame.streamOffset) + ":" + std::to_string(frame.frame.facts.channel) + "/" +
                         std::to_string(frame.frame.facts.number.value_or(9999)));
        units.emplace_back(frame.accessUnit.begin(), frame.accessUnit.end());
    }
    void onDamage(const DamagedPlace& place) override {
        events.push_back("D" + std::to_string(place.streamOffset) + "+" + std::to_string(place.length) + ":" + place.why);
    }
    std::vector<std::string> events;
    std::vector<std::vector<uint8_t>> units;
};

std::vector<uint8_t> accessUnit(size_t size, uint8_t seed) {
    std::vector<uint8_t> unit(size);
    for (size_t index = 0; index < size; ++index) unit[index] = static_cast<uint8_t>(seed + index * 13);
    return unit;
}

// A payload: a head that is no frame, then frames of sizes `sizes` (channel 1, numbers from 0),
// with `junk` bytes between the second and third frame. Frame offsets go to `offsets`.
std::vector<uint8_t> payload(const std::vector<size_t>& sizes, std::vector<size_t>& offsets, size_t junk = 0) {
    std::vector<uint8_t> bytes(128, 0x11);
    for (size_t index = 0; index < sizes.size(); ++index) {
        if (index == 2) bytes.insert(bytes.end(), junk, 0x5A);
        offsets.push_back(bytes.size());
        FrameFacts facts{1, index % 4 == 0 ? FrameKind::Key : FrameKind::Video, 1000 + 40 * index,
                         static_cast<uint32_t>(index), std::nullopt};
        const auto frame = encodeFrame(facts, accessUnit(sizes[index], static_cast<uint8_t>(index)));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

std::vector<std::string> scanInPieces(const std::vector<uint8_t>& bytes, size_t piece, Recorder& recorder) {
    FrameScanner scanner(recorder);
    for (size_t at = 0; at < bytes.size(); at += piece)
        scanner.feed(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    scanner.finish();
    EXPECT_EQ(scanner.position(), bytes.size());
    return recorder.events;
}

// However the bytes are cut into pieces, the same frames with the same access units come out.
TEST(FrameScanner, FindsEveryFrameWhateverThePieces) {
    std::vector<size_t> offsets;
    const auto bytes = payload({500, 40, 3000, 1, 0, 70000}, offsets, 37);
    std::vector<std::string> expected;
    for (size_t index = 0; index < offsets.size(); ++index)
        expected.push_back("F" + std::to_string(offsets[index]) + ":1/" + std::to_string(index));
    for (size_t piece : {size_t{1}, size_t{5}, size_t{12}, size_t{4096}, bytes.size()}) {
        Recorder recorder;
        EXPECT_EQ(scanInPieces(bytes, piece, recorder), expected) << "pieces of " << piece;
        ASSERT_EQ(recorder.units.size(), 6u);
        EXPECT_EQ(recorder.units[2], accessUnit(3000, 2));
        EXPECT_EQ(recorder.units[5], accessUnit(70000, 5));
    }
}

TEST(FrameScanner, AFrameFailingItsCheckIsNamedOnceAndTheNextFrameIsFound) {
    std::vector<size_t> offsets;
    auto bytes = payload({500, 600, 700, 800}, offsets);
    bytes[offsets[1] + 12 + 12 + 599] ^= 0xFF;  // the last byte of frame 1's access unit
    Recorder recorder;
    const auto events = scanInPieces(bytes, 100, recorder);
    const std::vector<std::string> expected = {
        "F128:1/0",
        "D" + std::to_string(offsets[1]) + "+" + std::to_string(offsets[2] - offsets[1]) +
            ":frame 1 of channel 1 fails its check",
        "F" + std::to_string(offsets[2]) + ":1/2",
        "F" + std::to_string(offsets[3]) + ":1/3",
    };
    EXPECT_EQ(events, expected);
}

TEST(FrameScanner, AFrameCutByTheEndIsDamaged) {
    std::vector<size_t> offsets;
    auto bytes = payload({500, 600}, offsets);
    bytes.resize(bytes.size() - 10);
    Recorder recorder;
    const auto events = scanInPieces(bytes, 64, recorder);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "D" + std::to_string(offsets[1]) + "+" + std::to_string(bytes.size() - offsets[1]) +
                             ":frame 1 of channel 1 is cut by the end of the payload");
}

// Unreadable bytes: the frame they cut is damaged, the hole itself is named, and the scan finds
// the next frame behind it.
TEST(FrameScanner, AHoleDamagesTheFrameItCutsAndTheScanGoesOnBehindIt) {
    std::vector<size_t> offsets;
    const auto bytes = payload({500, 600, 700, 800}, offsets);
    const size_t holeStart = offsets[1] + 100;
    const size_t holeEnd = offsets[2] + 50;  // inside frame 2, which is lost as well
    Recorder recorder;
    FrameScanner scanner(recorder);
    scanner.feed(std::span(bytes).first(holeStart));
    scanner.hole(holeEnd - holeStart, "unit 3 cannot be read");
    scanner.feed(std::span(bytes).subspan(holeEnd));
    scanner.finish();
    const std::vector<std::string> expected = {
        "F128:1/0",
        "D" + std::to_string(offsets[1]) + "+100:frame 1 of channel 1 is cut by unreadable bytes",
        "D" + std::to_string(holeStart) + "+" + std::to_string(holeEnd - holeStart) + ":unit 3 cannot be read",
        "F" + std::to_string(offsets[3]) + ":1/3",
    };
    EXPECT_EQ(recorder.events, expected);
    EXPECT_EQ(scanner.position(), bytes.size());
}

TEST(FrameScanner, BytesWithoutAnyHeaderGiveNothing) {
    std::vector<uint8_t> bytes(5000);
    for (size_t index = 0; index < bytes.size(); ++index) bytes[index] = static_cast<uint8_t>("xdc3"[index % 4]);
    Recorder recorder;
    EXPECT_TRUE(scanInPieces(bytes, 333, recorder).empty());
}

// A header whose lengths run past the end (a false match in junk) must not hide the real frames
// that follow it.
TEST(FrameScanner, AFalseHeaderNearTheEndDoesNotHideRealFrames) {
    std::vector<size_t> offsets;
    auto bytes = payload({500}, offsets);
    const std::vector<uint8_t> falseHeader = {'1', '3', 'd', 'c', 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0};
    bytes.insert(bytes.begin() + 128, falseHeader.begin(), falseHeader.end());
    Recorder recorder;
    const auto events = scanInPieces(bytes, 4096, recorder);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "D128+12:a frame of channel 1 is cut by the end of the payload");
    EXPECT_EQ(events[1], "F140:1/0");
}

}  // namespace
}  // namespace nvrmedia

namespace nvrmedia {
namespace {

// Junk that runs across many small pieces, with frames behind it: the bytes waiting between
// pieces must neither be lost nor taken twice.
TEST(FrameScanner, JunkAcrossPiecesThenFrames) {
    std::vector<size_t> offsets;
    std::vector<uint8_t> bytes(200000, 'd');  // every byte a possible start of "dc"
    std::vector<uint8_t> frames = payload({900, 100}, offsets);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    for (size_t piece : {size_t{7}, size_t{13}, size_t{65536}}) {
        Recorder recorder;
        const auto events = scanInPieces(bytes, piece, recorder);
        const std::vector<std::string> expected = {"F" + std::to_string(200000 + offsets[0]) + ":1/0",
                                                   "F" + std::to_string(200000 + offsets[1]) + ":1/1"};
        EXPECT_EQ(events, expected) << "pieces of " << piece;
    }
}

}  // namespace
}  // namespace nvrmedia
