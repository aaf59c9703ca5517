// Which video frames of a payload an export writes: those of the chosen channel, from the key
// frame at or before --from up to the last frame at or before --to, and only frames a decoder can
// take (each channel starts at a key frame, and starts again at one after damage).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "nvrmedia/frame_scanner.h"
#include "export_time.h"

namespace nvrdisk {

// A frame taken for export, with its own copy of the access unit.
struct ExportFrame {
    uint64_t streamOffset = 0;
    uint64_t size = 0;  // header, skipped bytes and access unit
    nvrmedia::FrameFacts facts;
    std::vector<uint8_t> accessUnit;
    bool key() const { return facts.kind == nvrmedia::FrameKind::Key; }
};

class FrameSelection {
public:
    using Deliver = std::function<void(ExportFrame&&)>;
    FrameSelection(ExportTime from, ExportTime to, Deliver deliver);
    // Only this channel's frames are taken from now on.
    void onlyChannel(int channel) { onlyChannel_ = channel; }
    // Every frame of the payload in stream order (frames that are not video are left out here).
    void frame(const nvrmedia::ScannedFrame& frame);
    // A damaged place: the frames behind it need a key frame of their channel again (all
    // channels when the place concerns no single one).
    void damage(const nvrmedia::DamagedPlace& place);
    // Video frames of the channel left out because no key frame came before them.
    uint64_t framesWithoutKey(int channel) const;
    uint64_t framesWithoutKey() const;

private:
    struct ChannelState {
        bool needsKey = true;
        bool reachedFrom = false;
        std::optional<uint64_t> lastTimeMs;
        std::vector<ExportFrame> groupBeforeFrom;  // the group of pictures that --from falls into
        uint64_t framesWithoutKey = 0;
    };
    void resolveTimesOfDay(uint64_t firstTimeMs);
    void take(ChannelState& state, const nvrmedia::ScannedFrame& frame, std::optional<uint64_t> timeMs);

    ExportTime from_;
    ExportTime to_;
    bool timesResolved_ = false;
    Deliver deliver_;
    std::optional<int> onlyChannel_;
    std::map<int, ChannelState> channels_;
};

}  // namespace nvrdisk
