// Plans the reads of a whole-disk export: every wanted data unit sorted by its place on the disk,
// grouped into batches that one device request reads. Pure arithmetic, so it is tested without a
// disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nvrdisk {

// One logical unit of one recording, and the data unit that holds it.
struct WantedUnit {
    uint32_t dataUnit = 0;
    uint32_t recording = 0;
    uint32_t logicalUnit = 0;
    friend bool operator==(const WantedUnit&, const WantedUnit&) = default;
};

// Data units [firstUnit, firstUnit + unitCount) read in one request; wanted[firstWanted, endWanted)
// of the plan lie in it. Units between wanted ones are read and dropped.
struct SweepBatch {
    uint32_t firstUnit = 0;
    uint32_t unitCount = 0;
    size_t firstWanted = 0;
    size_t endWanted = 0;
    friend bool operator==(const SweepBatch&, const SweepBatch&) = default;
};

struct BatchLimits {
    // A batch spans at most this many units (4 MiB): big enough that a request costs far more in
    // transfer than in its set-up, small enough to keep the buffer small.
    uint32_t maximumUnits = 64;
    // Unwanted units read through rather than sought over: below 1 MiB, reading them takes less time
    // than a hard disk's seek (about 8 ms at 200 MB/s is 1.6 MB).
    uint32_t maximumGapUnits = 15;
};

struct SweepPlan {
    std::vector<WantedUnit> wanted;  // by data unit, then recording, then logical unit
    std::vector<SweepBatch> batches; // in disk order; every wanted unit lies in exactly one
};

SweepPlan planSweep(std::vector<WantedUnit> wanted, const BatchLimits& limits = {});

}  // namespace nvrdisk
