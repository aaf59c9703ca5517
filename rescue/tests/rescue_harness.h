// A rescue run on a drive in memory, with the maps it saved (as mapfile text), the displays it
// showed and the clock at each save; every save checks that the map names only durable bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "memory_drive.h"

namespace rescue::testing {

class RescueHarness {
public:
    // Sectors of 512 bytes; clusters of 4 sectors, a first skip of 4 and a limit of 16.
    explicit RescueHarness(uint64_t sectors);
    RescueHarness(const RescueHarness&) = delete;

    RescueResult run();
    // Continues from the last saved map, read back from its text.
    RescueResult resume();
    // Starts from a map of an earlier run, whose Finished bytes the image holds.
    void startFrom(const std::string& mapText);

    // The reads as "<phase><pass> <sector>+<sectors>", "!" marking a failed read, "gone" one of a gone drive.
    std::string readTrace() const;
    // The map's blocks in sectors as "<sector>+<sectors>:<status>".
    std::string mapTrace() const;

    MemoryDrive drive;
    MemoryImage image;
    RescueMap map;
    RescueOptions options;
    TestClock clock;
    std::function<bool()> stop;
    bool saveFails = false;
    std::vector<std::string> savedMaps;
    std::vector<std::chrono::steady_clock::time_point> saveTimes;
    std::vector<RescueProgress> shown;
};

std::string traceOf(const std::vector<ReadRecord>& reads);
std::string traceOf(const RescueMap& map, uint32_t sectorSize);

}  // namespace rescue::testing
