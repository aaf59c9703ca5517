// The sweep's delivery on a raw area held in memory: each recording receives its stream bytes in
// order (the length field written into unit 0) whatever order the units lie in; units that arrive
// early wait only within the budget, the rest come in later passes; an unreadable unit becomes a
// hole of that recording alone; no unit is read twice in a pass.
#include "unit_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "disk_image_builder.h"
#include "nvr/byte_reader.h"

namespace nvrdisk {
namespace {

constexpr uint32_t kUnit = 65536;

// An area of pattern units; reads of the failing units fail whole, as a disk's request does.
class MemoryArea : public UnitSource {
public:
    explicit MemoryArea(uint32_t units, std::set<uint32_t> failing = {}) : units_(units), failing_(std::move(failing)) {}
    bool readUnits(uint32_t firstUnit, uint32_t count, uint8_t* destination) override {
        for (uint32_t unit = firstUnit; unit < firstUnit + count; ++unit)
            if (unit >= units_ || failing_.count(unit)) return false;
        for (uint32_t unit = firstUnit; unit < firstUnit + count; ++unit) {
            nvrtest::fillPattern(unit + 1, 0, std::span<uint8_t>(destination + size_t{unit - firstUnit} * kUnit, kUnit));
            ++reads[unit];
        }
        return true;
    }
    std::map<uint32_t, int> reads;  // successful reads per unit

private:
    uint32_t units_;
    std::set<uint32_t> failing_;
};

// Collects a recording's bytes; a hole is kept as its length and reason in place.
class Collector : public SweepConsumer {
public:
    void payload(std::span<const uint8_t> bytes) override { stream.insert(stream.end(), bytes.begin(), bytes.end()); }
    void hole(uint64_t count, const std::string& why) override {
        holes.push_back({stream.size(), why});
        stream.insert(stream.end(), count, 0xEE);
    }
    std::vector<uint8_t> stream;
    std::vector<std::pair<uint64_t, std::string>> holes;
};

// The stream the recording library serves for these units and P, with the unreadable units as 0xEE.
std::vector<uint8_t> expectedStream(const std::vector<uint32_t>& units, uint64_t payloadLength,
                                    const std::set<uint32_t>& unreadable = {}) {
    std::vector<uint8_t> stream(payloadLength);
    for (size_t logical = 0; logical * kUnit < payloadLength; ++logical) {
        const size_t count = std::min<uint64_t>(kUnit, payloadLength - logical * kUnit);
        std::span<uint8_t> place(stream.data() + logical * kUnit, count);
        if (unreadable.count(units[logical])) std::fill(place.begin(), place.end(), 0xEE);
        else nvrtest::fillPattern(units[logical] + 1, 0, place);
    }
    if (payloadLength >= 72 && !unreadable.count(units[0]))
        nvr::ByteWriter(stream.data(), stream.size()).u32le(68, static_cast<uint32_t>(payloadLength));
    return stream;
}

struct Plan {
    std::vector<uint32_t> units;
    uint64_t payloadLength;
};

struct Outcome {
    std::vector<Collector> collectors;
    SweepFigures figures;
};

Outcome sweep(const std::vector<Plan>& plans, UnitSource& source, uint64_t budget, uint64_t dataUnits = 1000) {
    Outcome outcome;
    outcome.collectors.resize(plans.size());
    std::vector<SweepRecording> recordings;
    for (size_t index = 0; index < plans.size(); ++index)
        recordings.push_back({plans[index].payloadLength, plans[index].units, &outcome.collectors[index]});
    SweepSettings settings;
    settings.budgetBytes = budget;
    settings.dataUnitCount = dataUnits;
    outcome.figures = UnitSweep(std::move(recordings), source, settings).run();
    return outcome;
}

// Three recordings written round-robin, the first backwards, with a short last unit each; a
// fourth of 50 bytes keeps its bytes 68 to 71 (it has none), a fifth names no unit.
std::vector<Plan> interleaved() {
    return {{{30, 27, 24, 21, 18, 15, 12}, 6 * kUnit + 1000},
            {{13, 16, 19, 22, 25, 28, 31}, 6 * kUnit + 70000 - kUnit},
            {{14, 17, 20, 23, 26, 29}, 5 * kUnit + 72},
            {{40}, 50},
            {{}, 0}};
}

TEST(UnitSweepTest, EveryRecordingGetsItsStreamInOrderWithEachUnitReadOnce) {
    MemoryArea area(100);
    const auto plans = interleaved();
    const Outcome outcome = sweep(plans, area, uint64_t{256} << 20);
    for (size_t index = 0; index < plans.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(outcome.collectors[index].stream, expectedStream(plans[index].units, plans[index].payloadLength));
        EXPECT_TRUE(outcome.collectors[index].holes.empty());
    }
    EXPECT_EQ(outcome.figures.passes, 1);
    for (const auto& [unit, count] : area.reads) EXPECT_EQ(count, 1) << "unit " << unit;
    EXPECT_EQ(outcome.figures.requests, 1u) << "units 12..31 and, after a gap of 8, 40: one batch";
}

TEST(UnitSweepTest, UnitsBeyondTheBudgetComeInLaterPassesAndTheBudgetHolds) {
    MemoryArea area(100);
    const auto plans = interleaved();
    const uint64_t budget = 2 * kUnit;
    const Outcome outcome = sweep(plans, area, budget);
    for (size_t index = 0; index < plans.size(); ++index)
        EXPECT_EQ(outcome.collectors[index].stream, expectedStream(plans[index].units, plans[index].payloadLength));
    EXPECT_GT(outcome.figures.passes, 1);
    EXPECT_LE(outcome.figures.peakWaitingBytes, budget);
}

TEST(UnitSweepTest, AnUnreadableUnitIsAHoleOfItsRecordingsAloneAndFoundUnitByUnit) {
    MemoryArea area(100, {19});
    const auto plans = interleaved();
    const Outcome outcome = sweep(plans, area, uint64_t{256} << 20);
    EXPECT_EQ(outcome.collectors[1].stream, expectedStream(plans[1].units, plans[1].payloadLength, {19}));
    ASSERT_EQ(outcome.collectors[1].holes.size(), 1u);
    EXPECT_EQ(outcome.collectors[1].holes[0].first, 2u * kUnit);
    EXPECT_NE(outcome.collectors[1].holes[0].second.find("data unit 19 cannot be read"), std::string::npos);
    for (size_t index : {0u, 2u, 3u}) {
        EXPECT_EQ(outcome.collectors[index].stream, expectedStream(plans[index].units, plans[index].payloadLength));
        EXPECT_TRUE(outcome.collectors[index].holes.empty());
    }
    EXPECT_EQ(outcome.figures.unreadableUnits, 1u);
    // The failed batch delivered nothing; then each of its 21 wanted units was read alone, once.
    EXPECT_EQ(outcome.figures.requests, 1u + 21u);
    EXPECT_EQ(area.reads.size(), 20u);
    for (const auto& [unit, count] : area.reads) EXPECT_EQ(count, 1) << "unit " << unit;
}

TEST(UnitSweepTest, AUnitNamedTwiceIsReadOnceAndUnitsOutsideTheAreaAreHoles) {
    MemoryArea area(100);
    const std::vector<Plan> plans = {{{7, 3, 7}, 3 * kUnit}, {{3, 500, 9}, 3 * kUnit}};
    const Outcome outcome = sweep(plans, area, uint64_t{256} << 20, 100);
    EXPECT_EQ(outcome.collectors[0].stream, expectedStream(plans[0].units, plans[0].payloadLength));
    EXPECT_EQ(outcome.collectors[1].stream, expectedStream(plans[1].units, plans[1].payloadLength, {500}));
    ASSERT_EQ(outcome.collectors[1].holes.size(), 1u);
    EXPECT_NE(outcome.collectors[1].holes[0].second.find("outside the raw data area"), std::string::npos);
    EXPECT_EQ(area.reads, (std::map<uint32_t, int>{{3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}));
}

}  // namespace
}  // namespace nvrdisk
