// What a recording's payload holds, channel by channel: the figures `nvrdisk info` shows and an
// export's manifest records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "nvrmedia/frame_scanner.h"

namespace nvrmedia {

struct ChannelSummary {
    std::optional<PictureFacts> picture;  // from the first key frame
    uint64_t frames = 0;                  // video frames
    uint64_t keyFrames = 0;
    uint64_t lostFrames = 0;              // gaps in the frame numbers
    std::optional<uint64_t> firstTimeMs;
    std::optional<uint64_t> lastTimeMs;
    std::optional<uint32_t> lastNumber;
};

struct PayloadSummary {
    std::map<int, ChannelSummary> channels;  // by channel number (0: frames naming no channel)
    uint64_t otherFrames = 0;                // frames that are not video
    std::vector<DamagedPlace> damage;

    void add(const ScannedFrame& frame);
    void add(const DamagedPlace& place) { damage.push_back(place); }
};

// A listener that only summarises.
class SummaryListener : public FrameListener {
public:
    void onFrame(const ScannedFrame& frame) override { summary.add(frame); }
    void onDamage(const DamagedPlace& place) override { summary.add(place); }
    PayloadSummary summary;
};

}  // namespace nvrmedia
