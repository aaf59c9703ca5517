// Channel by channel figures of a payload, gathered frame by frame.
#include "nvrmedia/payload_summary.h"

namespace nvrmedia {

void PayloadSummary::add(const ScannedFrame& scanned) {
    const FrameFacts& facts = scanned.frame.facts;
    if (facts.kind == FrameKind::NotVideo) {
        ++otherFrames;
        return;
    }
    ChannelSummary& channel = channels[facts.channel];
    ++channel.frames;
    if (facts.kind == FrameKind::Key) ++channel.keyFrames;
    if (!channel.picture && facts.picture) channel.picture = facts.picture;
    if (facts.timeMs) {
        if (!channel.firstTimeMs) channel.firstTimeMs = facts.timeMs;
        channel.lastTimeMs = facts.timeMs;
    }
    if (facts.number) {
        // A number that does not go up (the recorder restarted its count) starts a new run.
        if (channel.lastNumber && *facts.number > *channel.lastNumber + 1)
            channel.lostFrames += *facts.number - *channel.lastNumber - 1;
        channel.lastNumber = facts.number;
    }
}

}  // namespace nvrmedia
