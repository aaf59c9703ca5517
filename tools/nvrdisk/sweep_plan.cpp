/*
 * Sorts the wanted units into disk order and walks them once. The last batch grows while the next
 * unit joins it, and otherwise a new batch opens. Each batch's wanted range is the run of sorted
 * entries it took.
 */
#include "sweep_plan.h"

#include <algorithm>
#include <tuple>

namespace nvrdisk {
namespace {

// Whether the data unit `next` (at or after the batch's last unit) still joins the batch.
bool joins(const SweepBatch& batch, uint32_t next, const BatchLimits& limits) {
    const uint64_t last = uint64_t{batch.firstUnit} + batch.unitCount - 1;
    if (next <= last) return true;  // the same unit again
    const uint64_t gap = next - last - 1;
    // With the default limits, a batch holding only unit 100 takes unit 116 (a gap of 15, a span
    // of 17 units) but not 117 (a gap of 16). The sums are done in 64 bits.
    return gap <= limits.maximumGapUnits && uint64_t{next} - batch.firstUnit + 1 <= limits.maximumUnits;
}

}  // namespace

SweepPlan planSweep(std::vector<WantedUnit> wanted, const BatchLimits& limits) {
    // The data unit comes first, which gives disk order; recording and logical unit only order the
    // entries that share one unit.
    std::sort(wanted.begin(), wanted.end(), [](const WantedUnit& a, const WantedUnit& b) {
        return std::tie(a.dataUnit, a.recording, a.logicalUnit) < std::tie(b.dataUnit, b.recording, b.logicalUnit);
    });
    SweepPlan plan;
    for (size_t index = 0; index < wanted.size(); ++index) {
        const uint32_t unit = wanted[index].dataUnit;
        if (plan.batches.empty() || !joins(plan.batches.back(), unit, limits)) {
            plan.batches.push_back({unit, 1, index, index + 1});
            continue;
        }
        SweepBatch& batch = plan.batches.back();
        // max keeps the count unchanged when the same unit repeats for another recording.
        batch.unitCount = std::max(batch.unitCount, unit - batch.firstUnit + 1);
        batch.endWanted = index + 1;
    }
    plan.wanted = std::move(wanted);
    return plan;
}

}  // namespace nvrdisk
