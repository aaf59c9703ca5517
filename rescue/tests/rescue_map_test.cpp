/*
 * Tests RescueMap on its own: marking ranges, resizing, looking up blocks and keeping totals. Each
 * test checks exact layouts through describe() strings and checks the map's invariants with
 * expectWellFormed. The invariants are no gaps, no empty blocks, no equal neighbours, and totals
 * that match a fresh recount. A parameterized table covers the splitting, merging and clipping
 * cases. A seeded random test compares every mark against a per-byte model, so any layout the map
 * can reach is checked against a simple reference.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "map_description.h"
#include "rescue/mapfile.h"

namespace rescue {
namespace {

constexpr auto kNonTried = BlockStatus::NonTried;
constexpr auto kNonTrimmed = BlockStatus::NonTrimmed;
constexpr auto kNonScraped = BlockStatus::NonScraped;
constexpr auto kBad = BlockStatus::BadSector;
constexpr auto kFinished = BlockStatus::Finished;

// The totals counted again from the blocks, to compare with the ones the map keeps.
MapTotals countTotals(const RescueMap& map) {
    // Sums bytes per status. Each block that is neither non-tried nor finished adds one bad area.
    // For example, a non-trimmed block, a non-scraped block and two bad blocks make four.
    MapTotals totals;
    for (const Block& block : map.blocks()) {
        switch (block.status) {
        case kNonTried: totals.nonTried += block.size; break;
        case kNonTrimmed: totals.nonTrimmed += block.size; break;
        case kNonScraped: totals.nonScraped += block.size; break;
        case kBad: totals.badSector += block.size; break;
        case kFinished: totals.finished += block.size; break;
        }
        if (block.status != kNonTried && block.status != kFinished) ++totals.badAreas;
    }
    return totals;
}

void expectSameTotals(const MapTotals& actual, const MapTotals& expected) {
    EXPECT_EQ(actual.nonTried, expected.nonTried);
    EXPECT_EQ(actual.nonTrimmed, expected.nonTrimmed);
    EXPECT_EQ(actual.nonScraped, expected.nonScraped);
    EXPECT_EQ(actual.badSector, expected.badSector);
    EXPECT_EQ(actual.finished, expected.finished);
    EXPECT_EQ(actual.badAreas, expected.badAreas);
}

// Blocks cover [0, size) without gaps, none is empty, neighbours differ, totals are right.
void expectWellFormed(const RescueMap& map) {
    // `end` holds where the next block must start, so a gap or overlap shows as a position
    // mismatch.
    uint64_t end = 0;
    for (size_t index = 0; index < map.blocks().size(); ++index) {
        const Block& block = map.blocks()[index];
        EXPECT_EQ(block.position, end) << describe(map);
        EXPECT_GT(block.size, 0u) << describe(map);
        if (index > 0) {
            // Equal neighbours would mean a mark failed to merge them.
            EXPECT_NE(block.status, map.blocks()[index - 1].status) << describe(map);
        }
        end = block.end();
    }
    // On an empty map the loop does nothing and `end` stays 0, which matches a size of 0.
    EXPECT_EQ(end, map.size());
    expectSameTotals(map.totals(), countTotals(map));
}

struct Mark {
    uint64_t position, size;
    BlockStatus status;
};

struct MarkCase {
    const char* name;
    std::vector<Mark> marks;  // on a non-tried map of 100 bytes
    const char* expected;
};

class MarkTest : public testing::TestWithParam<MarkCase> {};

TEST_P(MarkTest, SplitsMergesAndClips) {
    RescueMap map(100);
    for (const Mark& mark : GetParam().marks) map.mark(mark.position, mark.size, mark.status);
    EXPECT_EQ(describe(map), GetParam().expected);
    expectWellFormed(map);
}

// In the expected strings each block is "<start><status><size>". The cases show "?" as non-tried,
// "+" as finished, "-" as bad, "*" as non-trimmed and "/" as non-scraped. HugeSizeClipped checks
// that position plus size is clipped at the end instead of wrapping. Marks at or past the end, or
// of size zero, leave the map as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkTest,
    testing::Values(
        MarkCase{"Middle", {{40, 20, kFinished}}, "0?40 40+20 60?40"},
        MarkCase{"Start", {{0, 10, kFinished}}, "0+10 10?90"},
        MarkCase{"End", {{90, 10, kBad}}, "0?90 90-10"},
        MarkCase{"Whole", {{0, 100, kFinished}}, "0+100"},
        MarkCase{"SameStatusChangesNothing", {{40, 20, kNonTried}}, "0?100"},
        MarkCase{"ExtendsLeftNeighbour", {{0, 10, kFinished}, {10, 10, kFinished}}, "0+20 20?80"},
        MarkCase{"ExtendsRightNeighbour", {{50, 10, kFinished}, {40, 10, kFinished}}, "0?40 40+20 60?40"},
        MarkCase{"BridgesTwoBlocksIntoOne", {{0, 10, kFinished}, {20, 10, kFinished}, {10, 10, kFinished}},
                 "0+30 30?70"},
        MarkCase{"OverlapsNeighbourOfSameStatus", {{0, 30, kFinished}, {20, 20, kFinished}}, "0+40 40?60"},
        MarkCase{"CoversSeveralBlocks",
                 {{10, 10, kFinished}, {30, 10, kBad}, {50, 10, kNonScraped}, {15, 40, kNonTrimmed}},
                 "0?10 10+5 15*40 55/5 60?40"},
        MarkCase{"HoleInsideBlock", {{0, 100, kFinished}, {50, 1, kBad}}, "0+50 50-1 51+49"},
        MarkCase{"HoleFilledAgain", {{0, 100, kFinished}, {50, 1, kBad}, {50, 1, kFinished}}, "0+100"},
        MarkCase{"ClippedAtTheEnd", {{90, 50, kFinished}}, "0?90 90+10"},
        MarkCase{"HugeSizeClipped", {{50, UINT64_MAX, kFinished}}, "0?50 50+50"},
        MarkCase{"PastTheEndIgnored", {{100, 10, kFinished}, {500, 1, kBad}}, "0?100"},
        MarkCase{"SizeZeroIgnored", {{10, 0, kFinished}}, "0?100"},
        MarkCase{"LastByte", {{99, 1, kBad}}, "0?99 99-1"},
        MarkCase{"FirstByte", {{0, 1, kBad}}, "0-1 1?99"}),
    [](const testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

// Random marks against a byte-per-byte model: every layout the engine can produce stays exact.
TEST(RescueMap, RandomMarksMatchAByteModel) {
    // The size 257 has no even split. Positions reach up to kSize+9, so some marks fall past the
    // end. Sizes run from 0 to 39, so empty marks are included. The fixed seed makes each failing
    // step reproducible.
    constexpr uint64_t kSize = 257;
    const BlockStatus statuses[] = {kNonTried, kNonTrimmed, kNonScraped, kBad, kFinished};
    std::mt19937_64 random(7);
    RescueMap map(kSize);
    std::vector<BlockStatus> model(kSize, kNonTried);
    for (int step = 0; step < 3000; ++step) {
        const uint64_t position = random() % (kSize + 10);
        const uint64_t size = random() % 40;
        const BlockStatus status = statuses[random() % 5];
        map.mark(position, size, status);
        // The model clips at kSize just as the map should, so bytes past the end are never
        // touched.
        for (uint64_t byte = position; byte < std::min(kSize, position + size); ++byte) model[byte] = status;

        std::vector<BlockStatus> seen;
        // Expands each block into one status per byte so it can be compared with the model
        // directly.
        for (const Block& block : map.blocks()) seen.insert(seen.end(), block.size, block.status);
        ASSERT_EQ(seen, model) << "step " << step << ": " << describe(map);
        expectWellFormed(map);
        // expectWellFormed fails without stopping, so this stops the loop at the first bad step
        // instead of reporting thousands.
        if (testing::Test::HasFailure()) FAIL() << "step " << step;
    }
}

TEST(RescueMap, SetSizeGrowsAndCuts) {
    // A default map has size 0 and no blocks.
    RescueMap map;
    EXPECT_TRUE(map.blocks().empty());
    map.setSize(100);
    EXPECT_EQ(describe(map), "0?100");
    map.setSize(150);  // the non-tried tail grows
    EXPECT_EQ(describe(map), "0?150");
    map.mark(100, 50, kFinished);
    map.setSize(200);  // a finished tail gets a non-tried block after it
    EXPECT_EQ(describe(map), "0?100 100+50 150?50");
    expectWellFormed(map);

    map.setSize(120);  // cut inside a block
    EXPECT_EQ(describe(map), "0?100 100+20");
    expectWellFormed(map);
    // Cutting exactly at a block's start removes that block entirely, with no empty block left
    // behind.
    map.setSize(100);  // cut at a block's start
    EXPECT_EQ(describe(map), "0?100");
    expectWellFormed(map);
    // A size of zero clears both the blocks and every total.
    map.setSize(0);
    EXPECT_TRUE(map.blocks().empty());
    expectSameTotals(map.totals(), MapTotals{});
    map.setSize(10);
    EXPECT_EQ(describe(map), "0?10");
    expectWellFormed(map);
}

TEST(RescueMap, MarkOnAnEmptyMapDoesNothing) {
    RescueMap map;
    map.mark(0, 10, kFinished);
    EXPECT_TRUE(map.blocks().empty());
    EXPECT_EQ(map.size(), 0u);
}

TEST(RescueMap, BlockAt) {
    RescueMap map(100);
    map.mark(10, 20, kFinished);
    EXPECT_EQ(describe(map), "0?10 10+20 30?70");
    // Each position maps to the start of the block holding it, on both sides of each boundary.
    const std::pair<uint64_t, uint64_t> positionAndStart[] = {{0, 0}, {9, 0}, {10, 10}, {29, 10}, {30, 30}, {99, 30}};
    for (const auto& [position, start] : positionAndStart) {
        const std::optional<Block> block = map.blockAt(position);
        ASSERT_TRUE(block) << position;
        EXPECT_EQ(block->position, start) << position;
    }
    // The map size itself lies outside every block, and an empty map has no block at any position.
    EXPECT_FALSE(map.blockAt(100));
    EXPECT_FALSE(RescueMap().blockAt(0));
}

struct FindCase {
    BlockStatus status;
    uint64_t position;
    bool backward;
    std::optional<uint64_t> foundStart;
};

// Forward, the search returns the first block with the status that holds or follows the position.
// Backward, it returns the last one that holds position - 1 or lies before it. A block that starts
// exactly at the position is not found going backward. Positions past the end search backward from
// the end.
TEST(RescueMap, FindForwardAndBackward) {
    RescueMap map(100);
    map.mark(10, 10, kBad);
    map.mark(30, 10, kFinished);
    map.mark(50, 10, kBad);
    ASSERT_EQ(describe(map), "0?10 10-10 20?10 30+10 40?10 50-10 60?40");
    const FindCase cases[] = {
        {kBad, 0, false, 10},
        {kBad, 15, false, 10},  // the block holding the position counts
        {kBad, 20, false, 50},
        {kBad, 59, false, 50},
        {kBad, 60, false, std::nullopt},
        {kBad, 100, false, std::nullopt},
        {kNonTried, 95, false, 60},
        {kNonTrimmed, 0, false, std::nullopt},
        {kBad, 100, true, 50},
        {kBad, 61, true, 50},
        {kBad, 51, true, 50},  // holds position - 1
        {kBad, 50, true, 10},  // ends at the position
        {kBad, 11, true, 10},
        {kBad, 10, true, std::nullopt},
        {kBad, 0, true, std::nullopt},
        {kFinished, 1000, true, 30},  // past the end: from the end
        {kNonTried, 10, true, 0},
    };
    for (const FindCase& each : cases) {
        const std::optional<Block> found = map.find(each.status, each.position, each.backward);
        SCOPED_TRACE(std::string(1, static_cast<char>(each.status)) + " from " + std::to_string(each.position) +
                     (each.backward ? " backward" : " forward"));
        ASSERT_EQ(found.has_value(), each.foundStart.has_value());
        if (found) {
            EXPECT_EQ(found->position, *each.foundStart);
            EXPECT_EQ(found->status, each.status);
        }
    }
    // An empty map finds nothing in either direction.
    EXPECT_FALSE(RescueMap().find(kNonTried, 0));
    EXPECT_FALSE(RescueMap().find(kNonTried, 10, true));
}

TEST(RescueMap, TotalsCountBytesAndBadAreas) {
    RescueMap map(1000);
    map.mark(0, 100, kFinished);
    map.mark(100, 10, kNonTrimmed);
    map.mark(200, 20, kNonScraped);
    map.mark(300, 1, kBad);
    map.mark(400, 2, kBad);
    const MapTotals totals = map.totals();
    EXPECT_EQ(totals.finished, 100u);
    EXPECT_EQ(totals.nonTrimmed, 10u);
    EXPECT_EQ(totals.nonScraped, 20u);
    EXPECT_EQ(totals.badSector, 3u);
    // 133 is the 100 finished, 10 non-trimmed, 20 non-scraped and 3 bad bytes.
    EXPECT_EQ(totals.nonTried, 1000u - 133u);
    EXPECT_EQ(totals.badAreas, 4u);
    // The new range merges with the finished block at 0 and covers all four bad areas, leaving one
    // finished block of 500.
    map.mark(100, 400, kFinished);
    EXPECT_EQ(map.totals().badAreas, 0u);
    EXPECT_EQ(map.totals().finished, 500u);
}

}  // namespace
}  // namespace rescue
