#include <algorithm>

#include "phases.h"
#include "skip_size.h"

namespace rescue {

namespace {

constexpr int kSweepPass = 3;

// Where a pass starts: where the status line says when the map stopped in it. A backward pass at
// 0 has not started: a stopped one always stands after a span still to read.
uint64_t startOf(const RescueMap& map, int pass, int resumedPass, bool backward) {
    if (pass == resumedPass && !(backward && map.currentPosition == 0))
        return map.currentPosition;
    return backward ? map.size() : 0;
}

// Where the pass goes on after a failed read of `chunk` within `span`.
uint64_t afterFailure(int pass, Span chunk, Span span, bool backward, SkipSize& skip, uint64_t driveSize) {
    if (pass == 1) {
        uint64_t jump = skip.afterFailure();
        if (backward)
            return chunk.begin > jump ? chunk.begin - jump : 0;
        return jump < driveSize - chunk.end ? chunk.end + jump : driveSize;
    }
    if (pass == 2)
        return backward ? span.begin : span.end;  // the rest of the block waits for the sweep
    return backward ? chunk.begin : chunk.end;
}

bool copyPass(RescueSession& session, int pass, bool backward, uint64_t position) {
    RescueMap& map = session.map();
    SkipSize skip(session.options(), map.size());
    bool entered = false;
    while (auto span = nextSpan(map, BlockStatus::NonTried, position, backward)) {
        if (!entered) {
            session.enter(Phase::Copying, pass, backward);
            entered = true;
        }
        Span chunk = edgeOf(*span, session.clusterSize(), backward);
        if (!session.beforeRead(backward ? chunk.end : chunk.begin))
            return false;
        switch (session.read(chunk, BlockStatus::NonTrimmed)) {
        case ReadOutcome::End:
            return false;
        case ReadOutcome::Good:
            skip.afterGoodRead();
            position = backward ? chunk.begin : chunk.end;
            break;
        case ReadOutcome::Bad:
            position = afterFailure(pass, chunk, *span, backward, skip, map.size());
            break;
        }
    }
    return true;
}

}  // namespace

bool runCopying(RescueSession& session) {
    const RescueMap& map = session.map();
    // Maps from other programs may name the passes over slow areas (3 and 4) or the sweep (5).
    int resumedPass = map.phase == Phase::Copying ? std::clamp(map.pass, 1, kSweepPass) : 0;
    for (int pass = std::max(resumedPass, 1); pass <= kSweepPass; ++pass) {
        bool backward = runsBackward(Phase::Copying, pass, session.options().reverse);
        if (!copyPass(session, pass, backward, startOf(map, pass, resumedPass, backward)))
            return false;
    }
    return session.endPhase();
}

}  // namespace rescue
