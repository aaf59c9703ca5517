// The rescue phases on drives in memory: the order of reads for known layouts of bad areas, the
// image and map they leave, stops and resumes, a drive going away, image and map failures, map
// saves over time and the status display's rate.
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "rescue_harness.h"

namespace rescue::testing {
namespace {

using Outcome = SectorSource::Outcome;

// The sectors from first up to but not including end; the set is empty when end is not past first.
std::set<uint64_t> sectorRange(uint64_t first, uint64_t end) {
    std::set<uint64_t> sectors;
    for (uint64_t s = first; s < end; ++s)
        sectors.insert(s);
    return sectors;
}

// "<prefix> first+1!, ..." for sector reads that all fail.
std::string failedSectorReads(const std::string& prefix, uint64_t first, uint64_t end) {
    std::string trace;
    // For example, failedSectorReads with /1, 9 and 12 gives /1 9+1!, /1 10+1!, /1 11+1!.
    for (uint64_t s = first; s < end; ++s)
        trace += (trace.empty() ? "" : ", ") + prefix + " " + std::to_string(s) + "+1!";
    return trace;
}

// Good sectors hold the drive's bytes and are Finished; bad ones stay zero and are bad sectors.
void expectRescued(const RescueHarness& h, const std::set<uint64_t>& bad) {
    // Every sector of the drive must lie in a map block. A bad sector is checked for zero bytes in
    // the image, and a good one is compared byte for byte with the drive.
    const uint32_t sector = h.drive.sectorSize;
    for (uint64_t s = 0; s < h.drive.size() / sector; ++s) {
        auto block = h.map.blockAt(s * sector);
        ASSERT_TRUE(block);
        const unsigned char* image = h.image.bytes.data() + s * sector;
        if (bad.count(s)) {
            EXPECT_EQ(block->status, BlockStatus::BadSector) << "sector " << s;
            EXPECT_EQ(std::count(image, image + sector, 0), long(sector)) << "sector " << s << " not zero";
        } else {
            EXPECT_EQ(block->status, BlockStatus::Finished) << "sector " << s;
            EXPECT_TRUE(std::equal(image, image + sector, h.drive.content.data() + s * sector)) << "sector " << s;
        }
    }
}

// Drive size, bad sectors, cluster and skip are counted in sectors and turned into bytes at 512
// each. reads lists each read as phase character and pass, then first sector and count, with !
// when the read failed. map lists blocks as first sector, size and status.
struct LayoutCase {
    const char* name;
    uint64_t sectors;
    std::set<uint64_t> bad;
    uint32_t clusterSectors;
    uint64_t skipSectors;
    bool reverse;
    std::string reads;
    std::string map;
};

TEST(RescuePhases, KnownLayoutsGiveTheExpectedReadsAndMap) {
    std::set<uint64_t> largeArea = sectorRange(8, 28);
    largeArea.insert(45);
    // In the one-bad-sector case, 8+4 fails and the 4 sectors after it are skipped until pass 2
    // reads 12+4. Trimming then reads forward from 8 up to the failing 9, and backwards from 11
    // down to 10, which leaves only 9 bad. With skipping off, trimming stops at 2 and 5, and
    // scraping reads 3 and 4.
    const LayoutCase cases[] = {
        {"clean drive, clusters only", 16, {}, 4, 4, false, "?1 0+4, ?1 4+4, ?1 8+4, ?1 12+4", "0+16:+"},
        {"clean drive, last cluster short", 10, {}, 4, 4, false, "?1 0+4, ?1 4+4, ?1 8+2", "0+10:+"},
        {"clean drive backwards", 10, {}, 4, 4, true, "?1 6+4, ?1 2+4, ?1 0+2", "0+10:+"},
        {"one bad sector: skip, come back in pass 2, trim both edges", 32, {9}, 4, 4, false,
         "?1 0+4, ?1 4+4, ?1 8+4!, ?1 16+4, ?1 20+4, ?1 24+4, ?1 28+4, ?2 12+4, "
         "*1 8+1, *1 9+1!, *1 11+1, *1 10+1",
         "0+9:+ 9+1:- 10+22:+"},
        {"the same mirrored, backwards", 32, {22}, 4, 4, true,
         "?1 28+4, ?1 24+4, ?1 20+4!, ?1 12+4, ?1 8+4, ?1 4+4, ?1 0+4, ?2 16+4, "
         "*1 23+1, *1 22+1!, *1 20+1, *1 21+1",
         "0+22:+ 22+1:- 23+9:+"},
        {"a large area: the skip doubles and resets, pass 2 leaves the rest of a block, pass 3 sweeps, "
         "scraping",
         64, largeArea, 4, 4, false,
         "?1 0+4, ?1 4+4, ?1 8+4!, ?1 16+4!, ?1 28+4, ?1 32+4, ?1 36+4, ?1 40+4, ?1 44+4!, ?1 52+4, ?1 56+4, "
         "?1 60+4, ?2 48+4, ?2 24+4!, ?2 12+4!, ?3 20+4!, *1 8+1!, *1 27+1!, *1 44+1, *1 45+1!, *1 47+1, "
         "*1 46+1, " + failedSectorReads("/1", 9, 27),
         "0+8:+ 8+20:- 28+17:+ 45+1:- 46+18:+"},
        {"skipping off; trimming leaves the middle to scraping", 16, {2, 5}, 8, 0, false,
         "?1 0+8!, ?1 8+8, *1 0+1, *1 1+1, *1 2+1!, *1 7+1, *1 6+1, *1 5+1!, /1 3+1, /1 4+1",
         "0+2:+ 2+1:- 3+2:+ 5+1:- 6+10:+"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        RescueHarness h(c.sectors);
        h.drive.badSectors = c.bad;
        h.options.clusterSize = c.clusterSectors * 512;
        h.options.skipSize = c.skipSectors * 512;
        h.options.reverse = c.reverse;
        // Only a drive with no bad sector completes.
        EXPECT_EQ(h.run(), c.bad.empty() ? RescueResult::Complete : RescueResult::BadAreasRemain);
        EXPECT_EQ(h.readTrace(), c.reads);
        EXPECT_EQ(h.mapTrace(), c.map);
        EXPECT_EQ(h.map.phase, Phase::Finished);
        expectRescued(h, c.bad);
    }
}

TEST(RescuePhases, SkipDoublesUpToTheLimit) {
    RescueHarness h(128);
    h.drive.badSectors = sectorRange(8, 100);
    h.options.maxSkipSize = 8 * 512;
    h.run();
    std::vector<ReadRecord> firstPass;
    for (const ReadRecord& read : h.drive.reads)
        if (read.phase == Phase::Copying && read.pass == 1)
            firstPass.push_back(read);
    // After 8+4 fails, the next read starts 4 sectors past its end, at 16, and then 8 past, at 28.
    // From there each jump stays at the limit of 8 sectors until 100, where the bad area ends.
    EXPECT_EQ(traceOf(firstPass),
              "?1 0+4, ?1 4+4, ?1 8+4!, ?1 16+4!, ?1 28+4!, ?1 40+4!, ?1 52+4!, ?1 64+4!, ?1 76+4!, ?1 88+4!, "
              "?1 100+4, ?1 104+4, ?1 108+4, ?1 112+4, ?1 116+4, ?1 120+4, ?1 124+4");
    expectRescued(h, h.drive.badSectors);
}

TEST(RescuePhases, EdgeNextToABadSectorIsNotTrimmedAgain) {
    // A map from an earlier run: sector 4 bad, 5-7 failed in a large read.
    RescueHarness h(16);
    // Status line: trimming, pass 1, at 0. Blocks in sectors: 0-3 finished, 4 bad, 5-7 failed and
    // untrimmed, 8-15 finished.
    h.startFrom("0x0 * 1\n0x0 0x800 +\n0x800 0x200 -\n0xA00 0x600 *\n0x1000 0x1000 +\n");
    h.drive.badSectors = {4};
    EXPECT_EQ(h.run(), RescueResult::BadAreasRemain);
    // Only the trailing edge is read, backwards from 7, because the leading edge already touches
    // bad sector 4. All three sectors read, so 5-15 merge into one finished block.
    EXPECT_EQ(h.readTrace(), "*1 7+1, *1 6+1, *1 5+1");
    EXPECT_EQ(h.mapTrace(), "0+4:+ 4+1:- 5+11:+");
}

TEST(RescuePhases, SweepOfAnotherProgramsMapIsPassThree) {
    // Pass 5 is the sweep of a program that also skips slow areas.
    RescueHarness h(8);
    // The run picks up at sector 2 (0x400) with sectors 2-7 untried, and its reads carry pass 3.
    h.startFrom("0x400 ? 5\n0x0 0x400 +\n0x400 0xC00 ?\n");
    EXPECT_EQ(h.run(), RescueResult::Complete);
    EXPECT_EQ(h.readTrace(), "?3 2+4, ?3 6+2");
}

struct RetryCase {
    const char* name;
    std::set<uint64_t> bad;
    std::map<uint64_t, int> failingReads;
    int retries;
    bool reverse;
    RescueResult result;
    std::string reads;
    std::string map;
};

TEST(RescuePhases, RetriesAlternateDirectionAndRescueSectorsThatReadLater) {
    // In the first case sector 5 fails twice: the copy read 4+4 uses up the first failure,
    // trimming's 5+1 the second, and the retry -1 5+1 reads it. With two retries the second pass
    // runs the other way: 10 before 3 when going forwards, and 3 before 10 when reversed.
    const RetryCase cases[] = {
        {"a sector that fails twice reads on the first retry", {}, {{5, 2}}, 1, false, RescueResult::Complete,
         "?1 0+4, ?1 4+4!, ?1 8+4, ?1 12+4, *1 4+1, *1 5+1!, *1 7+1, *1 6+1, -1 5+1", "0+16:+"},
        {"bad sectors each once per pass, the second pass backwards", {3, 10}, {}, 2, false,
         RescueResult::BadAreasRemain,
         "?1 0+4!, ?1 4+4, ?1 8+4!, ?1 12+4, *1 0+1, *1 1+1, *1 2+1, *1 3+1!, *1 8+1, *1 9+1, *1 10+1!, "
         "*1 11+1, -1 3+1!, -1 10+1!, -2 10+1!, -2 3+1!",
         "0+3:+ 3+1:- 4+6:+ 10+1:- 11+5:+"},
        {"the same reversed", {3, 10}, {}, 2, true, RescueResult::BadAreasRemain,
         "?1 12+4, ?1 8+4!, ?1 4+4, ?1 0+4!, *1 11+1, *1 10+1!, *1 8+1, *1 9+1, *1 3+1!, *1 0+1, *1 1+1, "
         "*1 2+1, -1 10+1!, -1 3+1!, -2 3+1!, -2 10+1!",
         "0+3:+ 3+1:- 4+6:+ 10+1:- 11+5:+"},
        {"a sector that fails three times needs two retries", {}, {{10, 3}}, 2, false, RescueResult::Complete,
         "?1 0+4, ?1 4+4, ?1 8+4!, ?1 12+4, *1 8+1, *1 9+1, *1 10+1!, *1 11+1, -1 10+1!, -2 10+1", "0+16:+"},
        {"one retry is not enough for it", {}, {{10, 3}}, 1, false, RescueResult::BadAreasRemain,
         "?1 0+4, ?1 4+4, ?1 8+4!, ?1 12+4, *1 8+1, *1 9+1, *1 10+1!, *1 11+1, -1 10+1!",
         "0+10:+ 10+1:- 11+5:+"},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        RescueHarness h(16);
        h.drive.badSectors = c.bad;
        h.drive.failingReads = c.failingReads;
        // A skip of 0 keeps copying to one pass over every cluster, as the traces show.
        h.options.skipSize = 0;
        h.options.retries = c.retries;
        h.options.reverse = c.reverse;
        EXPECT_EQ(h.run(), c.result);
        EXPECT_EQ(h.readTrace(), c.reads);
        EXPECT_EQ(h.mapTrace(), c.map);
    }
}

// A drive of a few hundred sectors with random bad areas and sectors that fail a few times, and
// random options.
struct Scenario {
    uint64_t sectors = 0;
    std::set<uint64_t> bad;
    std::map<uint64_t, int> failingReads;
    RescueOptions options;
};

// mt19937 gives the same numbers for a seed everywhere, so a failing seed can be run again. Drives
// have 64 to 363 sectors, and up to five bad areas of 1 to 3 or 1 to 40 sectors, cut off at the
// drive's end. Up to three sectors fail 1 to 3 times each.
Scenario randomScenario(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](uint64_t n) { return uint64_t(rng() % n); };
    Scenario s;
    s.sectors = 64 + pick(300);
    for (uint64_t areas = pick(6); areas > 0; --areas) {
        uint64_t first = pick(s.sectors), length = 1 + pick(pick(2) ? 3 : 40);
        for (uint64_t sector = first; sector < std::min(s.sectors, first + length); ++sector)
            s.bad.insert(sector);
    }
    for (uint64_t flaky = pick(4); flaky > 0; --flaky)
        s.failingReads[pick(s.sectors)] = 1 + int(pick(3));
    const uint32_t clusters[] = {1, 2, 4, 8, 16};
    const uint64_t skips[] = {0, 1, 4, 8};
    s.options.clusterSize = clusters[pick(5)] * 512;
    s.options.skipSize = skips[pick(4)] * 512;
    s.options.maxSkipSize = pick(2) ? 16 * 512 : 0;
    s.options.reverse = pick(2);
    s.options.retries = int(pick(3));
    s.options.saveInterval = std::chrono::hours(1);
    return s;
}

void prepare(RescueHarness& h, const Scenario& s) {
    h.drive.badSectors = s.bad;
    h.drive.failingReads = s.failingReads;
    h.options = s.options;
}

TEST(RescueRuns, EveryGoodByteIsRescuedAndEachSectorReadAtMostTwiceBeforeRetries) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        Scenario s = randomScenario(seed);
        // Without flaky sectors or retries, the bad sectors are exactly the ones that must end
        // bad.
        s.failingReads.clear();
        s.options.retries = 0;
        SCOPED_TRACE("seed " + std::to_string(seed));
        RescueHarness h(s.sectors);
        prepare(h, s);
        EXPECT_EQ(h.run(), s.bad.empty() ? RescueResult::Complete : RescueResult::BadAreasRemain);
        expectRescued(h, s.bad);
        EXPECT_EQ(h.map.phase, Phase::Finished);
        // readsOfSector counts every read that touched a sector, whether it failed or not.
        for (auto [sector, reads] : h.drive.readsOfSector)
            ASSERT_LE(reads, 2) << "sector " << sector;
    }
}

TEST(RescueRuns, StoppedAnywhereAndResumedFromTheSavedMapEndsAsOneRun) {
    // Each seed runs once whole, and once stopped at random polls and resumed until it ends. Both
    // runs must leave the same result, map and image.
    for (unsigned seed = 100; seed < 140; ++seed) {
        Scenario s = randomScenario(seed);
        SCOPED_TRACE("seed " + std::to_string(seed));
        RescueHarness whole(s.sectors);
        prepare(whole, s);
        RescueResult wholeResult = whole.run();

        RescueHarness parts(s.sectors);
        prepare(parts, s);
        std::mt19937 rng(seed);
        // The first stop comes at one of the first 25 polls of stop.
        int polls = 0, stopAt = 1 + int(rng() % 25);
        parts.stop = [&] { return ++polls == stopAt; };
        RescueResult result = parts.run();
        for (int stops = 0; result == RescueResult::Stopped; ++stops) {
            ASSERT_LT(stops, 2000);
            polls = 0;
            stopAt = 2 + int(rng() % 25);  // the pending read happens before the next stop
            size_t readsBefore = parts.drive.reads.size();
            // The map's phase, pass and position at the moment of the stop.
            Phase stoppedIn = parts.map.phase;
            int stoppedPass = parts.map.pass;
            uint64_t stoppedAt = parts.map.currentPosition;
            result = parts.resume();
            // The status line brings the run back to the read it stopped before.
            ASSERT_GT(parts.drive.reads.size(), readsBefore);
            const ReadRecord& next = parts.drive.reads[readsBefore];
            EXPECT_EQ(next.phase, stoppedIn);
            EXPECT_EQ(next.pass, stoppedPass);
            uint64_t begin = next.sector * 512, end = (next.sector + next.sectors) * 512;
            if (next.phase == Phase::Trimming)  // its pass reads each block's trailing edge backwards
                EXPECT_TRUE(begin == stoppedAt || end == stoppedAt);
            else
                EXPECT_EQ(runsBackward(next.phase, next.pass, s.options.reverse) ? end : begin, stoppedAt);
        }
        EXPECT_EQ(result, wholeResult);
        EXPECT_EQ(parts.mapTrace(), whole.mapTrace());
        EXPECT_TRUE(parts.image.bytes == whole.image.bytes);
        for (auto [sector, reads] : parts.drive.readsOfSector)
            ASSERT_LE(reads, 2 + s.options.retries) << "sector " << sector << " read again after a resume";
    }
}

TEST(RescueRuns, GoneDriveEndsWithTheMapSavedAndResumesLater) {
    // 12 reads copy pass 1, 3 pass 2, 1 pass 3; trimming then scraping follow.
    for (size_t goneAfter : {0, 1, 5, 12, 14, 16, 19, 30}) {
        SCOPED_TRACE("gone after " + std::to_string(goneAfter) + " reads");
        std::set<uint64_t> bad = sectorRange(8, 28);
        bad.insert(45);
        RescueHarness h(64);
        h.drive.badSectors = bad;
        h.drive.goneAfterReads = goneAfter;
        EXPECT_EQ(h.run(), RescueResult::SourceGone);
        ASSERT_FALSE(h.savedMaps.empty());
        // The run ends on the read that found the drive gone.
        EXPECT_EQ(h.drive.reads.back().outcome, Outcome::Gone);
        std::string error;
        auto saved = parseMapfile(h.savedMaps.back(), error);
        ASSERT_TRUE(saved) << error;
        EXPECT_EQ(traceOf(*saved, 512), h.mapTrace()) << "the map saved is not the map of the run";

        // With the drive back, the resume runs to the end and leaves every good sector rescued and
        // every bad one bad.
        h.drive.goneAfterReads.reset();
        EXPECT_EQ(h.resume(), RescueResult::BadAreasRemain);
        expectRescued(h, bad);
    }
}

TEST(RescueRuns, ImageThatCannotBeWrittenEndsTheRunWithAMapOfWhatIsDurable) {
    RescueHarness h(32);
    // Three writes succeed. The saved map calls only sectors 0-11 finished and leaves the rest
    // non-tried.
    h.image.failWritesAfter = 3;
    EXPECT_EQ(h.run(), RescueResult::ImageFailed);
    ASSERT_FALSE(h.savedMaps.empty());
    std::string error;
    auto saved = parseMapfile(h.savedMaps.back(), error);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(traceOf(*saved, 512), "0+12:+ 12+20:?");
}

TEST(RescueRuns, ImageThatCannotBeFlushedSavesNoMap) {
    RescueHarness h(32);
    h.image.failFlush = true;
    EXPECT_EQ(h.run(), RescueResult::ImageFailed);
    // With every flush failing, no unit becomes durable and no map is saved at all.
    EXPECT_TRUE(h.savedMaps.empty());
}

TEST(RescueRuns, MapThatCannotBeSavedEndsTheRun) {
    RescueHarness h(32);
    h.drive.badSectors = {9};
    h.saveFails = true;
    EXPECT_EQ(h.run(), RescueResult::MapFailed);
    // savedMaps holds the one failed attempt, and the run ended while still copying.
    EXPECT_EQ(h.savedMaps.size(), 1u);
    EXPECT_EQ(h.map.phase, Phase::Copying) << "went on after the first save failed";
}

TEST(RescueRuns, StopBeforeTheFirstReadReadsNothing) {
    RescueHarness h(32);
    // stop is asked before the first read, so the run ends Stopped with no read and one map saved.
    h.stop = [] { return true; };
    EXPECT_EQ(h.run(), RescueResult::Stopped);
    EXPECT_TRUE(h.drive.reads.empty());
    ASSERT_EQ(h.savedMaps.size(), 1u);
}

TEST(RescueRuns, MapIsSavedAtLeastEverySaveInterval) {
    // 256 one-sector reads of 100 ms take 25.6 s on the test clock. With a save every 2 s, at
    // least 12 saves fall within that time, each within 2.1 s of the one before; the extra 0.1 s
    // is one read.
    RescueHarness h(256);
    h.options.clusterSize = 512;
    h.drive.readTime = std::chrono::milliseconds(100);
    h.options.saveInterval = std::chrono::seconds(2);
    auto start = h.clock.now;
    EXPECT_EQ(h.run(), RescueResult::Complete);
    ASSERT_GE(h.saveTimes.size(), 12u);
    auto previous = start;
    for (auto time : h.saveTimes) {
        EXPECT_LE(time - previous, std::chrono::milliseconds(2100));
        previous = time;
    }
    EXPECT_EQ(h.saveTimes.back(), h.clock.now) << "no save at the end";
}

TEST(RescueRuns, DisplayIsShownAtMostTenTimesASecondWithTheRates) {
    // 2000 one-sector reads at 10 ms each take 20 s on the test clock.
    RescueHarness h(2000);
    h.options.clusterSize = 512;
    h.drive.readTime = std::chrono::milliseconds(10);  // 51200 B/s
    EXPECT_EQ(h.run(), RescueResult::Complete);
    // 20 s of reads; a few more at the ends of the phases.
    EXPECT_LE(h.shown.size(), 20u * 10 + 6);
    EXPECT_GE(h.shown.size(), 20u * 10 - 10);
    // The middle display comes about 10 s in. With no failures, the remaining time is the untried
    // bytes divided by the rate, and the last good read has just happened.
    const RescueProgress& middle = h.shown[h.shown.size() / 2];
    EXPECT_NEAR(middle.currentRate, 51200, 51200 * 0.05);
    EXPECT_NEAR(middle.averageRate, 51200, 51200 * 0.05);
    EXPECT_NEAR(double(middle.runTime.count()), 10, 1);
    EXPECT_NEAR(double(middle.timeLeft.count()), double(middle.totals.nonTried) / 51200, 1);
    EXPECT_EQ(middle.sinceLastGoodRead.count(), 0);
    EXPECT_EQ(h.shown.back().phase, Phase::Finished);
    // The last display shows the finished map, with every byte of the drive rescued.
    EXPECT_EQ(h.shown.back().totals.finished, h.drive.size());
}

TEST(RescueRuns, DisplayCountsReadErrorsAndTimeSinceTheLastGoodRead) {
    RescueHarness h(64);
    // Sectors 32-63 are bad, and each read takes 1 s.
    h.drive.badSectors = sectorRange(32, 64);
    h.options.skipSize = 0;
    h.drive.readTime = std::chrono::seconds(1);
    EXPECT_EQ(h.run(), RescueResult::BadAreasRemain);
    const RescueProgress& last = h.shown.back();
    // 8 clusters failed, then trimming tried both edges and scraping the 30 sectors between.
    EXPECT_EQ(last.readErrors, 8u + 2 + 30);
    // The last good read came before the 40 failing reads of 1 s each, so 40 s have passed since
    // it.
    EXPECT_EQ(last.sinceLastGoodRead.count(), 40);
    // 32 bad sectors of 512 bytes each.
    EXPECT_EQ(last.totals.badSector, 32u * 512);
}

}  // namespace
}  // namespace rescue::testing
