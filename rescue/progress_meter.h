// The facts of the status display: counts of this run, rates and times.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

#include "rescue/rescue_engine.h"

namespace rescue {

class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressMeter(Clock::time_point start);
    void goodRead(Clock::time_point now, uint64_t bytes);
    void failedRead() { ++readErrors_; }
    // The display is shown at most ten times a second.
    bool due(Clock::time_point now) const;
    // The display's facts now; counts as shown.
    RescueProgress take(Clock::time_point now, const RescueMap& map, bool backward);

private:
    struct Sample {
        Clock::time_point time;
        uint64_t rescued = 0;
    };
    void addSample(Clock::time_point now);
    double rateSince(const Sample& sample, Clock::time_point now) const;
    const Sample& sampleOneSecondBefore(Clock::time_point now) const;

    Clock::time_point start_;
    Clock::time_point lastGoodRead_;
    Clock::time_point lastShown_;
    bool everShown_ = false;
    uint64_t rescued_ = 0;
    uint64_t readErrors_ = 0;
    std::deque<Sample> samples_;  // the last 30 s, for the current rate and the time left
};

}  // namespace rescue
