// How far the first copying pass jumps past a failed read: the first skip, doubled on each
// failure in a row up to the limit, back to the first after a good read. A failing area is left
// fast, and the larger it is the fewer reads it costs.
#pragma once

#include <cstdint>

#include "rescue/rescue_engine.h"

namespace rescue {

class SkipSize {
public:
    SkipSize(const RescueOptions& options, uint64_t driveSize);
    // The skip after a failed read; the next one is larger.
    uint64_t afterFailure();
    void afterGoodRead() { next_ = initial_; }

private:
    uint64_t initial_ = 0;  // 0: skipping is off
    uint64_t limit_ = 0;
    uint64_t next_ = 0;
};

}  // namespace rescue
