// Cutting at --from keeps the group of pictures it falls into (from its key frame), so the first
// frame written decodes; memory stays bounded by that one group per channel.
#include "frame_selection.h"

#include <utility>

namespace nvrdisk {
namespace {

ExportFrame copyOf(const nvrmedia::ScannedFrame& frame) {
    return {frame.streamOffset, frame.frame.size(), frame.frame.facts,
            std::vector<uint8_t>(frame.accessUnit.begin(), frame.accessUnit.end())};
}

}  // namespace

FrameSelection::FrameSelection(ExportTime from, ExportTime to, Deliver deliver)
    : from_(from), to_(to), deliver_(std::move(deliver)) {}

void FrameSelection::frame(const nvrmedia::ScannedFrame& frame) {
    const nvrmedia::FrameFacts& facts = frame.frame.facts;
    if (facts.timeMs) resolveTimesOfDay(*facts.timeMs);
    if (facts.kind == nvrmedia::FrameKind::NotVideo || facts.channel == 0) return;
    if (onlyChannel_ && facts.channel != *onlyChannel_) return;
    ChannelState& state = channels_[facts.channel];
    // A frame without a time of its own is taken as shown at its predecessor's time.
    if (facts.timeMs) state.lastTimeMs = facts.timeMs;
    take(state, frame, state.lastTimeMs);
}

void FrameSelection::take(ChannelState& state, const nvrmedia::ScannedFrame& frame, std::optional<uint64_t> timeMs) {
    if (to_.absoluteMs && timeMs && *timeMs > *to_.absoluteMs) return;
    const bool key = frame.frame.facts.kind == nvrmedia::FrameKind::Key;
    const bool beforeFrom = !state.reachedFrom && from_.absoluteMs && timeMs && *timeMs < *from_.absoluteMs;
    if (key) {
        state.needsKey = false;
        state.groupBeforeFrom.clear();  // a key frame begins a new group of pictures
    } else if (state.needsKey) {
        if (!beforeFrom) ++state.framesWithoutKey;
        return;
    }
    if (beforeFrom) {
        state.groupBeforeFrom.push_back(copyOf(frame));
        return;
    }
    state.reachedFrom = true;
    for (ExportFrame& waiting : state.groupBeforeFrom) deliver_(std::move(waiting));
    state.groupBeforeFrom.clear();
    deliver_(copyOf(frame));
}

void FrameSelection::damage(const nvrmedia::DamagedPlace& place) {
    for (auto& [channel, state] : channels_) {
        if (place.channel != 0 && place.channel != channel) continue;
        state.needsKey = true;
        state.groupBeforeFrom.clear();
    }
}

uint64_t FrameSelection::framesWithoutKey(int channel) const {
    const auto found = channels_.find(channel);
    return found == channels_.end() ? 0 : found->second.framesWithoutKey;
}

uint64_t FrameSelection::framesWithoutKey() const {
    uint64_t total = 0;
    for (const auto& [channel, state] : channels_) total += state.framesWithoutKey;
    return total;
}

// "08:00:05" means that time on the day of the recording's first frame.
void FrameSelection::resolveTimesOfDay(uint64_t firstTimeMs) {
    if (std::exchange(timesResolved_, true)) return;
    if (from_.timeOfDayMs) from_.absoluteMs = onDayOf(firstTimeMs, *from_.timeOfDayMs);
    if (to_.timeOfDayMs) to_.absoluteMs = onDayOf(firstTimeMs, *to_.timeOfDayMs);
}

}  // namespace nvrdisk
