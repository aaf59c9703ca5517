/*
 * Runs the rescue engine against an in-memory drive and image while recording what the run did.
 * The drive, image and map share one size, and the drive reads both the test clock and the live
 * map. run() wires callbacks that check every save against the image's durable bytes, keep each
 * saved map as mapfile text with the clock time, and collect progress displays. resume() and
 * startFrom() replace the map before a run, and the traceOf helpers turn reads and blocks into
 * short strings for comparison.
 */
#include "rescue_harness.h"

#include <gtest/gtest.h>

namespace rescue::testing {

// The drive's size fixes the image and map sizes, so all three cover the same byte range.
RescueHarness::RescueHarness(uint64_t sectors) : drive(sectors), image(drive.size()), map(drive.size()) {
    options.sectorSize = 512;
    options.clusterSize = 4 * 512;
    options.skipSize = 4 * 512;
    options.maxSkipSize = 16 * 512;
    options.saveInterval = std::chrono::hours(1);
    // The drive and the harness share one clock and see the map the run is changing.
    drive.clock = &clock;
    drive.statusOf = &map;
}

RescueResult RescueHarness::run() {
    RescueCallbacks callbacks;
    // A Finished block in a saved map must already be durable in the image; otherwise the map
    // would claim bytes a crash could lose.
    callbacks.saveMap = [this](const RescueMap& saved) {
        for (const Block& block : saved.blocks()) {
            if (block.status == BlockStatus::Finished) {
                EXPECT_TRUE(image.durable(block.position, block.size))
                    << "the map names bytes not flushed: " << block.position << "+" << block.size;
            }
        }
        savedMaps.push_back(formatMapfile(saved, "nvrdisk rescue", "2026-01-01 00:00:00", "test"));
        saveTimes.push_back(clock.now);
        // Setting saveFails makes every save report failure to the engine.
        return !saveFails;
    };
    callbacks.showProgress = [this](const RescueProgress& progress) { shown.push_back(progress); };
    // The function is copied here, so stop must be set before run() is called.
    callbacks.stopRequested = stop;
    callbacks.now = [this] { return clock.now; };
    return runRescue(drive, image, map, options, callbacks);
}

RescueResult RescueHarness::resume() {
    std::string error;
    // With no saved map, at() throws std::out_of_range. A parse failure is reported without
    // stopping the test, and the run goes on with the current map.
    auto parsed = parseMapfile(savedMaps.at(savedMaps.size() - 1), error);
    EXPECT_TRUE(parsed) << error;
    if (parsed)
        map = *parsed;
    return run();
}

void RescueHarness::startFrom(const std::string& mapText) {
    std::string error;
    auto parsed = parseMapfile(mapText, error);
    // ASSERT_TRUE returns from this function on failure, leaving the map and image untouched.
    ASSERT_TRUE(parsed) << error;
    map = *parsed;
    for (const Block& block : map.blocks())
        if (block.status == BlockStatus::Finished)
            image.writtenBefore(block.position, block.size);
}

std::string traceOf(const std::vector<ReadRecord>& reads) {
    std::string trace;
    for (const ReadRecord& read : reads) {
        if (!trace.empty())
            trace += ", ";
        // The phase is cast straight to a character, followed by the pass number and the sector
        // range.
        trace += char(read.phase) + std::to_string(read.pass) + " " + std::to_string(read.sector) + "+" +
                 std::to_string(read.sectors);
        if (read.outcome == SectorSource::Outcome::Failed)
            trace += "!";
        if (read.outcome == SectorSource::Outcome::Gone)
            trace += " gone";
    }
    return trace;
}

std::string traceOf(const RescueMap& map, uint32_t sectorSize) {
    std::string trace;
    for (const Block& block : map.blocks()) {
        if (!trace.empty())
            trace += " ";
        // Byte positions and sizes are divided by the sector size, with truncation. For example, a
        // block at 2048 of 1024 bytes with 512-byte sectors reads "4+2" followed by its status
        // character.
        trace += std::to_string(block.position / sectorSize) + "+" + std::to_string(block.size / sectorSize) + ":" +
                 char(block.status);
    }
    return trace;
}

std::string RescueHarness::readTrace() const {
    return traceOf(drive.reads);
}

std::string RescueHarness::mapTrace() const {
    return traceOf(map, drive.sectorSize);
}

}  // namespace rescue::testing
