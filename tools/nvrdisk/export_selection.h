// Whether a recording holds nothing of what an export selects (--channel, --from, --to): in an
// export of a whole disk such a recording is passed over, not a failure.
#pragma once

#include "nvrmedia/payload_summary.h"
#include "recording_export.h"

namespace nvrdisk {

// True when the options select and no video frame of the payload's summary lies in the selection
// (its channel, and a first-to-last frame time span that meets the time window).
bool selectsNothing(const ExportOptions& options, const nvrmedia::PayloadSummary& summary);

}  // namespace nvrdisk
