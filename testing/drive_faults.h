// What a faulty drive does wrong: the sectors whose reads or writes fail, a read after which every
// read fails, and a delay per read. Plain data, so fixtures that only describe faults need no drive.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace nvrtest {

// Sectors [first, first + count); a range near the top of the 64-bit sector numbers does not wrap.
struct SectorRange {
    uint64_t first = 0;
    uint64_t count = 0;
};

struct DriveFaults {
    // A read or write that touches any of these sectors fails whole with -1 (errno EIO), as a
    // disk's request does; nothing of it reaches the wrapped drive.
    std::vector<SectorRange> failingReads;
    std::vector<SectorRange> failingWrites;
    // When set, the first N read requests are served and every later one fails with EIO (a disk
    // that dies part-way through a pass).
    std::optional<uint64_t> readsBeforeFailure;
    // Waited before every read request that is served (a slow or retrying disk).
    std::chrono::microseconds readDelay{0};
    // Waited before a read request fails (a disk retries a bad sector before it gives up).
    std::chrono::microseconds failDelay{0};
};

}  // namespace nvrtest
