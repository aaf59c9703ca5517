// Runs one program under a watchdog: a run that makes no progress (no new output bytes and no
// growth of its output file) for a while, takes too long, writes too much or grows too big is
// stopped, and the reason is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

struct WatchLimits {
    int stallMilliseconds = 10000;     // no progress for this long: stopped as a hang
    int totalSeconds = 120;            // a run still going after this: stopped as too slow
    uint64_t outputLimit = 64u << 20;  // bytes of standard output or output file: stopped, no verdict
    uint64_t memoryLimit = 512ull << 20;  // resident bytes: stopped as a memory bomb
    size_t keptOutput = 1u << 20;      // standard output kept for parsing
    size_t keptErrors = 256u << 10;    // standard error kept for reports
};

enum class StopReason { None, Stalled, TooSlow, OutputLimit, MemoryLimit };

struct WatchedRun {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    StopReason stopped = StopReason::None;
    uint64_t outputBytes = 0;      // all bytes written to standard output
    uint64_t outputFileBytes = 0;  // size of the first watched file at the end (0 when absent)
    uint64_t watchedBytes = 0;     // sizes of all watched files at the end
    uint64_t peakMemory = 0;       // highest resident size seen
    std::string output;            // the first keptOutput bytes of standard output
    std::string errors;            // the first keptErrors bytes of standard error
    double seconds = 0;
};

// Starts arguments[0] (a path) with `environment` ("NAME=value", the whole environment) and
// standard input from /dev/null, in a process group of its own; growth of the `watchedFiles`
// (an output file and the name it is written under until finished) counts as progress. Throws
// std::runtime_error when the program cannot start.
WatchedRun runWatched(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                      const std::vector<std::string>& watchedFiles, const WatchLimits& limits);

const char* stopReasonText(StopReason reason);

}  // namespace hostile
