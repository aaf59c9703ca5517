/*
 * Turns a request log into reads, then measures those reads two ways: a seek-and-transfer time per
 * file, and, for each fixed-size unit, how many times its bytes were read. Both measures take the
 * vector readRequestLog returns, in log order; the time depends on that order, the coverage does
 * not. Coverage clips each read to the range, turns it into start and end edges per unit, and
 * sweeps those edges.
 */
#include "request_log.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace nvrtest {

// Each line must hold exactly file, offset and length separated by whitespace. A missing,
// unreadable or extra field, or an empty line, throws with the line's number counted from 1.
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
        // Example: reads of a at 0 for 100, a at 100 for 50 and a at 0 for 10 give two seeks, the
        // first and the third, and 160 bytes.
        if (previous == endOf.end() || previous->second != read.offset) ++time.seeks;
        endOf[read.file] = read.offset + read.length;
        ++time.requests;
        time.bytes += read.length;
    }
    time.seconds = double(time.seeks) * model.seekSeconds + double(time.bytes) / model.bytesPerSecond;
    return time;
}

namespace {

// The least and most times a byte of [0, length) is covered by the pieces (relative ranges).
UnitCoverage coverageOf(std::vector<std::pair<uint64_t, int>> edges, uint64_t length) {
    // Pairs sort by position, then -1 before +1, so a read ending where the next one begins never
    // counts as depth 2.
    std::sort(edges.begin(), edges.end());
    UnitCoverage coverage{UINT32_MAX, 0};
    uint64_t position = 0;
    uint32_t depth = 0;
    for (const auto& [at, change] : edges) {
        // Depth is recorded only when the position moves, so depths between edges at one position
        // are never counted; a gap before the first edge records 0. Example: edges of [0,40) and
        // [20,64) in a 64-byte unit give least 1 and most 2.
        if (at > position) {
            coverage.least = std::min(coverage.least, depth);
            coverage.most = std::max(coverage.most, depth);
            position = at;
        }
        depth = static_cast<uint32_t>(int64_t{depth} + change);
    }
    // This counts the tail after the last edge. With no edges at all, a nonzero length gives 0 and
    // 0.
    if (position < length) coverage.least = std::min(coverage.least, depth), coverage.most = std::max(coverage.most, depth);
    return coverage;
}

}  // namespace

std::vector<UnitCoverage> unitCoverage(const std::vector<LoggedRead>& reads, const std::string& file, uint64_t begin,
                                       uint64_t unitBytes, uint64_t unitCount) {
    std::vector<std::vector<std::pair<uint64_t, int>>> edges(unitCount);
    const uint64_t end = begin + unitBytes * unitCount;
    for (const LoggedRead& read : reads) {
        if (read.file != file || read.length == 0) continue;
        const uint64_t from = std::max(read.offset, begin);
        const uint64_t to = std::min(read.offset + read.length, end);
        // The loop starts at the unit holding the clipped start; a read wholly outside the range
        // starts at unitCount and adds nothing. Example: with units of 100 from byte 1000, a read
        // of 100 at 1150 adds [50,100) to unit 1 and [0,50) to unit 2.
        for (uint64_t unit = from < to ? (from - begin) / unitBytes : unitCount; unit < unitCount; ++unit) {
            const uint64_t unitStart = begin + unit * unitBytes;
            if (unitStart >= to) break;
            edges[unit].push_back({std::max(from, unitStart) - unitStart, +1});
            edges[unit].push_back({std::min(to, unitStart + unitBytes) - unitStart, -1});
        }
    }
    std::vector<UnitCoverage> coverage;
    for (auto& unitEdges : edges) coverage.push_back(coverageOf(std::move(unitEdges), unitBytes));
    return coverage;
}

}  // namespace nvrtest
