#include "phases.h"

namespace rescue {

namespace {

// An edge next to a bad sector counts as trimmed already, so a block is never trimmed twice.
bool edgeNextToBadSector(const RescueMap& map, Span rest, bool trailing) {
    if (!trailing && rest.begin == 0)
        return false;
    auto neighbour = map.blockAt(trailing ? rest.end : rest.begin - 1);
    return neighbour && neighbour->status == BlockStatus::BadSector;
}

// Reads sector by sector from one edge of `rest` inwards until a sector fails; what was read
// leaves `rest`, and so does the failed sector, now a bad sector.
bool trimEdge(RescueSession& session, Span& rest, bool trailing) {
    while (!rest.empty()) {
        Span sector = sectorAt(rest, session.sectorSize(), trailing);
        if (!session.beforeRead(trailing ? sector.end : sector.begin))
            return false;
        ReadOutcome outcome = session.read(sector, BlockStatus::BadSector);
        if (outcome == ReadOutcome::End)
            return false;
        if (trailing)
            rest.end = sector.begin;
        else
            rest.begin = sector.end;
        if (outcome == ReadOutcome::Bad)
            return true;
    }
    return true;
}

// The leading edge first (the trailing one first backwards); what stays between the failed
// sectors is left for scraping.
bool trimBlock(RescueSession& session, Span block, bool backward) {
    Span rest = block;
    for (bool trailing : {backward, !backward}) {
        if (rest.empty() || edgeNextToBadSector(session.map(), rest, trailing))
            continue;
        if (!trimEdge(session, rest, trailing))
            return false;
    }
    if (!rest.empty())
        session.map().mark(rest.begin, rest.size(), BlockStatus::NonScraped);
    return true;
}

}  // namespace

bool runTrimming(RescueSession& session) {
    bool backward = runsBackward(Phase::Trimming, 1, session.options().reverse);
    uint64_t position = backward ? session.map().size() : 0;
    bool entered = false;
    while (auto block = nextSpan(session.map(), BlockStatus::NonTrimmed, position, backward)) {
        if (!entered) {
            session.enter(Phase::Trimming, 1, backward);
            entered = true;
        }
        if (!trimBlock(session, *block, backward))
            return false;
        position = backward ? block->begin : block->end;
    }
    return session.endPhase();
}

}  // namespace rescue
