// One run of the rescue as the phases see it: reading a span into the image and the map, the
// status line, and the checkpoints between reads (stop requests, map saves, the display). Once a
// call returns false or ReadOutcome::End, the run is over and result() says how it ended; the
// map was saved if the image could be made durable.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "progress_meter.h"
#include "rescue/rescue_engine.h"
#include "span_search.h"

namespace rescue {

enum class ReadOutcome { Good, Bad, End };

class RescueSession {
public:
    RescueSession(SectorSource& source, ImageSink& image, RescueMap& map, const RescueOptions& options,
                  const RescueCallbacks& callbacks);

    RescueMap& map() { return map_; }
    const RescueOptions& options() const { return options_; }
    uint32_t sectorSize() const { return sectorSize_; }
    uint32_t clusterSize() const { return clusterSize_; }

    // Sets the status line's phase and pass, as a pass begins.
    void enter(Phase phase, int pass, bool backward);
    // Before each read of a pass: `position` (the start of a forward read, the end of a backward
    // one) goes into the status line; then a stop request ends the run, the map is saved when
    // due and the display shown when due.
    bool beforeRead(uint64_t position);
    // Reads `span`: good bytes go to the image and become Finished; a failed read marks the span
    // `onFailure` when given (else the map keeps it as it was).
    ReadOutcome read(Span span, std::optional<BlockStatus> onFailure);
    // At the end of a phase that had work: the map saved if anything was read since the last
    // save, the display shown.
    bool endPhase();
    // The map marked finished and saved; Complete or BadAreasRemain.
    RescueResult finish();
    RescueResult result() const { return result_; }

private:
    ProgressMeter::Clock::time_point now() const;
    Span wholeSectors(Span span) const;
    bool save();
    bool end(RescueResult result);
    void show(ProgressMeter::Clock::time_point now);

    SectorSource& source_;
    ImageSink& image_;
    RescueMap& map_;
    const RescueOptions& options_;
    const RescueCallbacks& callbacks_;
    uint32_t sectorSize_;
    uint32_t clusterSize_;
    std::vector<unsigned char> buffer_;
    ProgressMeter meter_;
    ProgressMeter::Clock::time_point lastSave_;
    bool backward_ = false;
    bool phaseWorked_ = false;
    bool readSinceSave_ = false;
    RescueResult result_ = RescueResult::Stopped;
};

}  // namespace rescue
