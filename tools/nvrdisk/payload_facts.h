// What `nvrdisk info` shows of a recording's payload: per channel its codec, picture, frames and
// times, then the frames that are not video and every damaged place.
#pragma once

#include <ostream>
#include <string>

#include "nvrmedia/payload_summary.h"

namespace nvrdisk {

// Reads the recording's whole payload through its handle; unreadable units are damaged places.
nvrmedia::PayloadSummary readPayloadSummary(const std::string& rname);
void printPayloadSummary(const nvrmedia::PayloadSummary& summary, std::ostream& out);

}  // namespace nvrdisk
