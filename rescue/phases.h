// The four phases of a rescue. Each one takes up the work the map holds for it, resumes from the
// status line when the map stopped in it, and returns false when the run is over.
#pragma once

#include "rescue_session.h"

namespace rescue {

// Large reads over non-tried bytes: pass 1 skipping ahead past failures, pass 2 the other way
// leaving the rest of a block after its first failure, pass 3 the rest without skipping.
bool runCopying(RescueSession& session);
// Each non-trimmed block read sector by sector from both edges until a sector fails.
bool runTrimming(RescueSession& session);
// Each non-scraped block read sector by sector.
bool runScraping(RescueSession& session);
// Passes over the bad sectors, each one the other way from the one before.
bool runRetrying(RescueSession& session);

}  // namespace rescue
