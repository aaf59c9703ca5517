#include "export_selection.h"

#include <algorithm>
#include <limits>

namespace nvrdisk {
namespace {

constexpr uint64_t kDayMs = 86400000;

// The time window on the clock of the recording whose first frame is at `firstMs`: a time of day
// counts on that frame's day.
std::pair<uint64_t, uint64_t> windowOf(const ExportOptions& options, uint64_t firstMs) {
    const uint64_t midnight = firstMs - firstMs % kDayMs;
    uint64_t from = options.fromMs.value_or(0);
    uint64_t to = options.toMs.value_or(std::numeric_limits<uint64_t>::max());
    if (options.fromTimeOfDayMs) from = midnight + *options.fromTimeOfDayMs;
    if (options.toTimeOfDayMs) to = midnight + *options.toTimeOfDayMs;
    return {from, to};
}

}  // namespace

bool selectsNothing(const ExportOptions& options, const nvrmedia::PayloadSummary& summary) {
    const bool timed = options.fromMs || options.toMs || options.fromTimeOfDayMs || options.toTimeOfDayMs;
    if (!options.channel && !timed) return false;
    std::optional<uint64_t> first;
    for (const auto& [channel, facts] : summary.channels)
        if (facts.firstTimeMs) first = std::min(first.value_or(*facts.firstTimeMs), *facts.firstTimeMs);
    for (const auto& [channel, facts] : summary.channels) {
        if (facts.frames == 0 || (options.channel && channel != *options.channel)) continue;
        if (!timed) return false;
        if (!facts.firstTimeMs || !facts.lastTimeMs || !first) return false;  // untimed: the export decides
        const auto [from, to] = windowOf(options, *first);
        if (*facts.firstTimeMs <= to && *facts.lastTimeMs >= from) return false;
    }
    return true;
}

}  // namespace nvrdisk
