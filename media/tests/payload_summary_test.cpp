/*
 * Tests how PayloadSummary.add folds scanned frames into per-channel summaries. Each case builds
 * frames that carry only their facts, feeds them in order, then checks the counts and the time
 * span kept per channel.
 */
#include <gtest/gtest.h>

#include "nvrmedia/payload_summary.h"

namespace nvrmedia {
namespace {

// Only `frame.facts` is filled; every other member of the ScannedFrame keeps its default.
ScannedFrame frame(int channel, FrameKind kind, std::optional<uint64_t> time, std::optional<uint32_t> number,
                   std::optional<PictureFacts> picture = std::nullopt) {
    ScannedFrame scanned;
    scanned.frame.facts = FrameFacts{channel, kind, time, number, picture};
    return scanned;
}

TEST(PayloadSummary, CountsFramesKeyFramesAndLostFramesPerChannel) {
    PayloadSummary summary;
    const PictureFacts hd{1280, 720, 25, Codec::H264};
    summary.add(frame(1, FrameKind::Key, 1000, 0, hd));
    summary.add(frame(2, FrameKind::Key, 1000, 10, PictureFacts{640, 480, 12, Codec::H265}));
    summary.add(frame(1, FrameKind::Video, 1040, 1));
    summary.add(frame(1, FrameKind::Video, 1160, 4));  // 2 and 3 lost
    summary.add(frame(1, FrameKind::NotVideo, 1170, 0));
    summary.add(frame(2, FrameKind::Video, 1200, 11));
    // A frame with neither time nor number still counts, but leaves the time span and the loss
    // count as they were.
    summary.add(frame(1, FrameKind::Video, std::nullopt, std::nullopt));
    summary.add(frame(1, FrameKind::Key, 2000, 5, hd));

    ASSERT_EQ(summary.channels.size(), 2u);
    const ChannelSummary& first = summary.channels.at(1);
    // Channel 1 has five frames: keys at 1000 and 2000, videos at 1040 and 1160, and the untimed
    // one. The NotVideo frame counts only in otherFrames.
    EXPECT_EQ(first.frames, 5u);
    EXPECT_EQ(first.keyFrames, 2u);
    EXPECT_EQ(first.lostFrames, 2u);
    EXPECT_EQ(first.firstTimeMs, 1000u);
    EXPECT_EQ(first.lastTimeMs, 2000u);
    EXPECT_EQ(first.picture, hd);
    const ChannelSummary& second = summary.channels.at(2);
    EXPECT_EQ(second.frames, 2u);
    EXPECT_EQ(second.lostFrames, 0u);
    EXPECT_EQ(second.picture->codec, Codec::H265);
    EXPECT_EQ(summary.otherFrames, 1u);
}

TEST(PayloadSummary, ACountThatStartsAgainLosesNothing) {
    PayloadSummary summary;
    // After 8, number 0 is taken as the count starting again, not as a gap of lost frames.
    for (uint32_t number : {7u, 8u, 0u, 1u}) summary.add(frame(3, FrameKind::Video, 0, number));
    EXPECT_EQ(summary.channels.at(3).lostFrames, 0u);
}

}  // namespace
}  // namespace nvrmedia
