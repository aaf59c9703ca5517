// The read requests nvr_faulty_fs logged (--request-log), and the time a hard disk would take for
// them: a seek for every request that does not start where the previous one of its file ended,
// plus the bytes at the disk's transfer rate. Tests check which bytes were read and how often;
// benchmarks compare ways of reading by this modelled time, which the page cache cannot flatter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nvrtest {

struct LoggedRead {
    std::string file;  // the served file's name
    uint64_t offset = 0;
    uint64_t length = 0;
};

// The log's requests in order. Throws std::runtime_error naming a line that is no request.
std::vector<LoggedRead> readRequestLog(const std::string& path);

struct HardDiskModel {
    double seekSeconds = 0.008;
    double bytesPerSecond = 200e6;
};

struct ModelledTime {
    uint64_t requests = 0;
    uint64_t seeks = 0;
    uint64_t bytes = 0;
    double seconds = 0;
};

// The modelled time of the requests of `file` (every file when empty); each file is a disk of its
// own, whose first request is a seek.
ModelledTime modelHardDiskTime(const std::vector<LoggedRead>& reads, const std::string& file = {},
                               const HardDiskModel& model = {});

// How often the bytes of a unit were read: the fewest and the most times any of its bytes was.
// A unit read exactly once, in one request or split across several, has both 1.
struct UnitCoverage {
    uint32_t least = 0;
    uint32_t most = 0;
    friend bool operator==(const UnitCoverage&, const UnitCoverage&) = default;
};

// The coverage of `unitCount` units of `unitBytes` from byte `begin` of `file`.
std::vector<UnitCoverage> unitCoverage(const std::vector<LoggedRead>& reads, const std::string& file, uint64_t begin,
                                       uint64_t unitBytes, uint64_t unitCount);

}  // namespace nvrtest
