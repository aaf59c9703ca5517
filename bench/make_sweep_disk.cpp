// Builds the disk for the whole-disk export benchmark: periods of recording in which 16 channels
// write at once, each period's units handed round-robin to its channels in a shuffled order per
// round (as a recorder writing many channels leaves them), one recording per channel and period.
// The raw area is as large as the units written, so one sequential read of it is the floor.
//   make_sweep_disk DEVICE_DIR RECORDINGS UNITS_EACH
//     -> "<raw area offset> <raw area bytes>", then one RName per line
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>

#include "recording_builder.h"

namespace {

constexpr uint32_t kChannels = 16;

std::vector<nvrtest::RecordingPlan> recordingsOf(uint32_t count, uint32_t unitsEach) {
    std::vector<nvrtest::RecordingPlan> recordings(count);
    std::mt19937_64 random(42);
    uint32_t nextUnit = 0;
    for (uint32_t first = 0; first < count; first += kChannels) {
        const uint32_t channels = std::min(kChannels, count - first);
        std::vector<uint32_t> order(channels);
        std::iota(order.begin(), order.end(), first);
        for (uint32_t round = 0; round < unitsEach; ++round) {
            std::shuffle(order.begin(), order.end(), random);
            for (uint32_t recording : order) recordings[recording].dataUnits.push_back(nextUnit++);
        }
    }
    for (uint32_t index = 0; index < count; ++index) {
        nvrtest::RecordingPlan& recording = recordings[index];
        const uint32_t period = index / kChannels;
        recording.channel = static_cast<uint8_t>(1 + index % kChannels % 9);
        recording.seed = 1000 + index;
        recording.begin = {26, 5, 1, static_cast<uint8_t>(period % 24), 0, 0};
        recording.end = {26, 5, 1, static_cast<uint8_t>(period % 24), 59, 59};
        // Ends at a frame's end, as a recorder closes a recording: no frame is cut.
        recording.payloadLength = nvrtest::frameAlignedLength(recording.seed, uint64_t{unitsEach} * nvrtest::kRawUnitSize);
        char name[64];
        std::snprintf(name, sizeof name, "record/p%03u/ch%02u.nvr", period, index % kChannels + 1);
        recording.indexPath = name;
    }
    return recordings;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DEVICE_DIR RECORDINGS UNITS_EACH\n", argv[0]);
        return 2;
    }
    try {
        const auto recordings = recordingsOf(std::stoul(argv[2]), std::stoul(argv[3]));
        uint64_t units = 0;
        for (const auto& recording : recordings) units += recording.dataUnits.size();
        nvrtest::DiskPlan plan = nvrtest::standardNvrDisk({}, "BENCH-SWEEP");
        plan.partitions[0].sizeBytes = 64 << 20;
        // The layout's bitmap units, the superblock unit at the end and one spare, besides the data.
        const uint64_t areaUnits = units + units / 100 + 64;
        plan.partitions[1].sizeBytes = areaUnits * nvrtest::kRawUnitSize;
        const nvrtest::BuiltDisk built =
            nvrtest::addRecordingDisk(nvrtest::DeviceDirectory(argv[1]), 1, plan, recordings);
        const uint64_t areaStart = built.partitions[1].firstSector * 512;
        const uint64_t areaBytes = built.partitions[1].sectorCount * 512;
        std::printf("%llu %llu\n", static_cast<unsigned long long>(areaStart),
                    static_cast<unsigned long long>(areaBytes));
        for (const auto& recording : recordings) std::printf("/1/0/%s\n", recording.indexPath.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
