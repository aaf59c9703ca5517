// The rescue of a failing drive into an image, in the phases a technician knows from GNU
// ddrescue: a fast copying pass in large reads that skips ahead past failing areas (the skip
// growing while reads keep failing) and comes back for what it skipped; trimming the edges of
// each failed area sector by sector; scraping what is left of it sector by sector; and retry
// passes over the bad sectors. The map says at every moment what is done, so a run stopped at any
// point resumes where it was.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "rescue/mapfile.h"

namespace rescue {

// Where the bytes come from: a drive read in whole sectors.
class SectorSource {
public:
    enum class Outcome { Read, Failed, Gone };  // Gone: the drive went away; nothing more can be read
    virtual ~SectorSource() = default;
    virtual uint64_t size() const = 0;
    // Reads `count` bytes (whole sectors, at a sector position) at `offset`: all of them, or the
    // read failed as a whole.
    virtual Outcome read(uint64_t offset, void* buffer, size_t count) = 0;
};

// Where the bytes go: the image file. Only what was read is written, so the image stays sparse
// where nothing was read and unreadable sectors stay zero.
class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual bool write(uint64_t offset, const void* data, size_t count) = 0;
    // Makes what was written durable before the map that names it is saved.
    virtual bool flush() = 0;
};

struct RescueOptions {
    uint32_t sectorSize = 512;
    uint32_t clusterSize = 64 * 1024;   // bytes per read in the copying phase (--max-read)
    uint64_t skipSize = 64 * 1024;      // the first skip after a failed read; doubles while reads fail; 0: none
    uint64_t maxSkipSize = 0;           // 0: 1 GiB or a hundredth of the drive, the larger
    int retries = 0;                    // retry passes over bad sectors (--retries); below 0: no limit
    bool reverse = false;               // every pass runs the other way (--reverse)
    std::chrono::milliseconds saveInterval{30000};  // the map is saved at least this often
};

// What the status display shows.
struct RescueProgress {
    Phase phase = Phase::Copying;
    int pass = 1;
    bool backward = false;                   // the pass runs towards the start of the drive
    uint64_t position = 0;
    MapTotals totals;
    uint64_t readErrors = 0;                 // failed reads of this run
    double currentRate = 0;                  // bytes per second over the last second or so
    double averageRate = 0;                  // bytes rescued per second of this run
    std::chrono::seconds runTime{0};
    std::chrono::seconds sinceLastGoodRead{0};
    std::chrono::seconds timeLeft{-1};       // -1: unknown
};

enum class RescueResult {
    Complete,        // every byte is Finished
    BadAreasRemain,  // all phases done; bad sectors (or untried bytes past a gone drive) remain
    Stopped,         // stop requested; the map says where
    SourceGone,      // the drive went away
    ImageFailed,     // the image could not be written or flushed
    MapFailed,       // callbacks.saveMap failed
};

struct RescueCallbacks {
    std::function<bool(const RescueMap&)> saveMap;           // false or empty: saving failed (the run stops)
    std::function<void(const RescueProgress&)> showProgress; // called often; may be empty
    std::function<bool()> stopRequested;                      // polled between reads; may be empty
    // The clock for rates, run time and save intervals; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Runs from where `map` says (its phase, pass and position) to the end, or until stopped.
RescueResult runRescue(SectorSource& source, ImageSink& image, RescueMap& map, const RescueOptions& options,
                       const RescueCallbacks& callbacks);

// Whether a pass of `phase` runs towards the start of the drive: copying pass 2, every second
// retry pass, and with `reverse` the other way round.
bool runsBackward(Phase phase, int pass, bool reverse);

// The status display's lines, like ddrescue's (position, rescued, bad areas and bytes, read
// errors, current and average rate, run time, time since the last good read, time left, phase).
std::string formatProgress(const RescueProgress& progress);
// What is being done, in one line ("Copying non-tried blocks... Pass 1 (forwards)"): the last line
// of the status display, and the heading comment of a saved map.
std::string describePhase(const RescueProgress& progress);

}  // namespace rescue
