#include "request_log.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace nvrtest {

std::vector<LoggedRead> readRequestLog(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read the request log " + path);
    std::vector<LoggedRead> reads;
    std::string line;
    for (size_t number = 1; std::getline(file, line); ++number) {
        std::istringstream fields(line);
        LoggedRead read;
        std::string rest;
        if (!(fields >> read.file >> read.offset >> read.length) || (fields >> rest))
            throw std::runtime_error(path + ":" + std::to_string(number) + ": not a request: " + line);
        reads.push_back(std::move(read));
    }
    return reads;
}

ModelledTime modelHardDiskTime(const std::vector<LoggedRead>& reads, const std::string& file,
                               const HardDiskModel& model) {
    ModelledTime time;
    std::map<std::string, uint64_t> endOf;  // where each file's previous request ended
    for (const LoggedRead& read : reads) {
        if (!file.empty() && read.file != file) continue;
        const auto previous = endOf.find(read.file);
        if (previous == endOf.end() || previous->second != read.offset) ++time.seeks;
        endOf[read.file] = read.offset + read.length;
        ++time.requests;
        time.bytes += read.length;
    }
    time.seconds = double(time.seeks) * model.seekSeconds + double(time.bytes) / model.bytesPerSecond;
    return time;
}

std::vector<uint32_t> readCountsPerUnit(const std::vector<LoggedRead>& reads, const std::string& file,
                                        uint64_t begin, uint64_t unitBytes, uint64_t unitCount) {
    std::vector<uint32_t> counts(unitCount, 0);
    const uint64_t end = begin + unitBytes * unitCount;
    for (const LoggedRead& read : reads) {
        if (read.file != file || read.length == 0) continue;
        const uint64_t from = std::max(read.offset, begin);
        const uint64_t to = std::min(read.offset + read.length, end);
        if (from >= to) continue;
        // A unit counts as read when the request covers any byte of it.
        for (uint64_t unit = (from - begin) / unitBytes; unit <= (to - 1 - begin) / unitBytes; ++unit) ++counts[unit];
    }
    return counts;
}

}  // namespace nvrtest
