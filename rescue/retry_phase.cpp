#include "phases.h"

namespace rescue {

namespace {

bool morePasses(int pass, int retries) {
    return retries < 0 || pass <= retries;
}

// Every bad sector once, in the pass's direction; a sector that reads becomes Finished.
bool retryPass(RescueSession& session, int pass, bool backward, uint64_t position) {
    session.enter(Phase::Retrying, pass, backward);
    while (auto span = nextSpan(session.map(), BlockStatus::BadSector, position, backward)) {
        Span sector = sectorAt(*span, session.sectorSize(), backward);
        if (!session.beforeRead(backward ? sector.end : sector.begin))
            return false;
        if (session.read(sector, std::nullopt) == ReadOutcome::End)
            return false;
        position = backward ? sector.begin : sector.end;
    }
    return session.endPhase();
}

}  // namespace

bool runRetrying(RescueSession& session) {
    const RescueMap& map = session.map();
    bool resuming = map.phase == Phase::Retrying;
    int pass = resuming ? std::max(map.pass, 1) : 1;
    for (; morePasses(pass, session.options().retries) && map.totals().badSector > 0; ++pass) {
        bool backward = runsBackward(Phase::Retrying, pass, session.options().reverse);
        // A backward pass at 0 has not started: a stopped one stands after a sector still to read.
        uint64_t start = resuming && !(backward && map.currentPosition == 0) ? map.currentPosition
                         : backward                                           ? map.size()
                                                                              : 0;
        resuming = false;
        if (!retryPass(session, pass, backward, start))
            return false;
    }
    return true;
}

}  // namespace rescue
