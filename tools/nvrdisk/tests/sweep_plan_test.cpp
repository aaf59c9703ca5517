// The whole-disk export's read plan: wanted units in disk order, grouped into batches that read
// through small gaps, never past the batch size, each wanted unit in exactly one batch.
#include "sweep_plan.h"

#include <gtest/gtest.h>

namespace nvrdisk {
namespace {

std::vector<WantedUnit> unitsOfOneRecording(std::vector<uint32_t> dataUnits) {
    std::vector<WantedUnit> wanted;
    for (uint32_t logical = 0; logical < dataUnits.size(); ++logical) wanted.push_back({dataUnits[logical], 0, logical});
    return wanted;
}

std::vector<uint32_t> range(uint32_t first, uint32_t count) {
    std::vector<uint32_t> units;
    for (uint32_t unit = first; unit < first + count; ++unit) units.push_back(unit);
    return units;
}

struct PlanCase {
    const char* name;
    std::vector<uint32_t> dataUnits;
    std::vector<std::pair<uint32_t, uint32_t>> batches;  // (first unit, unit count)
};

TEST(SweepPlanTest, BatchesReadThroughSmallGapsUpToTheirSize) {
    const BatchLimits limits{8, 3};
    std::vector<PlanCase> cases = {
        {"nothing wanted", {}, {}},
        {"one unit", {5}, {{5, 1}}},
        {"a run", {3, 4, 5}, {{3, 3}}},
        {"out of order", {9, 7, 8}, {{7, 3}}},
        {"a gap read through", {10, 14}, {{10, 5}}},         // three units between: read
        {"a gap sought over", {10, 15}, {{10, 1}, {15, 1}}}, // four between: a seek costs less
        {"exactly the batch size", range(20, 8), {{20, 8}}},
        {"one more than the batch size", range(20, 9), {{20, 8}, {28, 1}}},
        {"a unit would pass the batch size", {0, 3, 7, 9}, {{0, 8}, {9, 1}}},
        {"far apart", {1000000, 0}, {{0, 1}, {1000000, 1}}},
    };
    for (const PlanCase& test : cases) {
        SCOPED_TRACE(test.name);
        const SweepPlan plan = planSweep(unitsOfOneRecording(test.dataUnits), limits);
        std::vector<std::pair<uint32_t, uint32_t>> batches;
        for (const SweepBatch& batch : plan.batches) batches.emplace_back(batch.firstUnit, batch.unitCount);
        EXPECT_EQ(batches, test.batches);
    }
}

TEST(SweepPlanTest, EveryWantedUnitLiesInExactlyOneBatchInDiskOrder) {
    // Three recordings interleaved, one naming a unit another also names, and one naming a unit twice.
    const std::vector<WantedUnit> wanted = {{40, 0, 0}, {2, 0, 1}, {41, 0, 2}, {3, 1, 0}, {40, 1, 1},
                                            {90, 2, 0}, {3, 2, 1}, {3, 2, 2}};
    const SweepPlan plan = planSweep(wanted, {64, 15});
    ASSERT_EQ(plan.wanted.size(), wanted.size());
    for (size_t index = 1; index < plan.wanted.size(); ++index) {
        const WantedUnit& before = plan.wanted[index - 1];
        const WantedUnit& after = plan.wanted[index];
        EXPECT_TRUE(std::tie(before.dataUnit, before.recording, before.logicalUnit) <
                    std::tie(after.dataUnit, after.recording, after.logicalUnit));
    }
    size_t next = 0;
    uint64_t previousEnd = 0;
    for (const SweepBatch& batch : plan.batches) {
        EXPECT_EQ(batch.firstWanted, next);
        EXPECT_GE(batch.firstUnit, previousEnd) << "batches overlap or go backwards";
        for (size_t index = batch.firstWanted; index < batch.endWanted; ++index) {
            EXPECT_GE(plan.wanted[index].dataUnit, batch.firstUnit);
            EXPECT_LT(plan.wanted[index].dataUnit, batch.firstUnit + batch.unitCount);
        }
        next = batch.endWanted;
        previousEnd = uint64_t{batch.firstUnit} + batch.unitCount;
    }
    EXPECT_EQ(next, wanted.size());
    // Units 2..3 and 40..41 are two batches (36 units apart), 90 a third.
    EXPECT_EQ(plan.batches.size(), 3u);
}

}  // namespace
}  // namespace nvrdisk
