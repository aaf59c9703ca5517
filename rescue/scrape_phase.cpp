/*
 * Reads each non-scraped block sector by sector in one pass, its direction set by the reverse
 * option: a sector that fails becomes a bad sector, one that reads becomes Finished.
 */
#include "phases.h"

namespace rescue {

bool runScraping(RescueSession& session) {
    bool backward = runsBackward(Phase::Scraping, 1, session.options().reverse);
    uint64_t position = backward ? session.map().size() : 0;
    // The pass is entered only once work is found, so with nothing to scrape the map's phase and
    // pass stay as they were.
    bool entered = false;
    while (auto span = nextSpan(session.map(), BlockStatus::NonScraped, position, backward)) {
        if (!entered) {
            session.enter(Phase::Scraping, 1, backward);
            entered = true;
        }
        Span sector = sectorAt(*span, session.sectorSize(), backward);
        if (!session.beforeRead(backward ? sector.end : sector.begin))
            return false;
        if (session.read(sector, BlockStatus::BadSector) == ReadOutcome::End)
            return false;
        position = backward ? sector.begin : sector.end;
    }
    return session.endPhase();
}

}  // namespace rescue
