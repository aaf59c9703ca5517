// The text form of the faults of several drives, one fault a line, so the fault-serving file
// system can take them on its command line or from a plan file a test rewrites:
//   <file> read <first sector> <sector count>
//   <file> write <first sector> <sector count>
//   <file> reads-before-failure <reads>
//   <file> read-delay-us <microseconds>
//   <file> fail-delay-us <microseconds>     (waited before a failing read fails)
// <file> is a served file's name, or "*" for every file; '#' starts a comment.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "drive_faults.h"

namespace nvrtest {

// The faults of each served file by name; "*" holds those of every file.
using FaultPlan = std::map<std::string, DriveFaults>;

// Adds the faults of `text` to `plan`. Returns a message naming the first line it cannot read
// (nothing of the text is added then), or nullopt.
std::optional<std::string> parseFaultPlan(const std::string& text, FaultPlan& plan);

// The plan as text that parseFaultPlan reads back to the same plan.
std::string formatFaultPlan(const FaultPlan& plan);

// The faults of one file: its own and those of "*" together (ranges of both, the smaller read
// limit, the longer delay).
DriveFaults faultsOfFile(const FaultPlan& plan, const std::string& name);

}  // namespace nvrtest
