/*
 * Turns reads into the numbers of the status display. goodRead and failedRead add to the counts,
 * and take adds a sample of bytes rescued, marks the display shown, and derives rates and time
 * left from the deque of samples. due lets take through at once the first time, then after at
 * least 100 ms.
 */
#include "progress_meter.h"

namespace rescue {

namespace {

using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::seconds;

// The least gap between displays, how far back the current rate looks, and the window behind the
// time left.
constexpr auto kShowEvery = std::chrono::milliseconds(100);
constexpr auto kRateWindow = std::chrono::seconds(1);
constexpr auto kTimeLeftWindow = std::chrono::seconds(30);

// What is still to be read: the time left counts bad sectors only while they are retried.
uint64_t bytesToRead(const MapTotals& totals, Phase phase) {
    uint64_t bytes = totals.nonTried + totals.nonTrimmed + totals.nonScraped;
    return phase == Phase::Retrying ? bytes + totals.badSector : bytes;
}

}  // namespace

ProgressMeter::ProgressMeter(Clock::time_point start) : start_(start), lastGoodRead_(start), lastShown_(start) {
    samples_.push_back({start, 0});
}

void ProgressMeter::goodRead(Clock::time_point now, uint64_t bytes) {
    rescued_ += bytes;
    lastGoodRead_ = now;
}

bool ProgressMeter::due(Clock::time_point now) const {
    return !everShown_ || now - lastShown_ >= kShowEvery;
}

void ProgressMeter::addSample(Clock::time_point now) {
    samples_.push_back({now, rescued_});
    // Drops the front only while the second sample is already 30 s old, so the front stays at or
    // just before the window's start and at least two samples remain.
    while (samples_.size() > 2 && now - samples_[1].time >= kTimeLeftWindow)
        samples_.pop_front();
}

double ProgressMeter::rateSince(const Sample& sample, Clock::time_point now) const {
    double elapsed = duration<double>(now - sample.time).count();
    return elapsed > 0 ? double(rescued_ - sample.rescued) / elapsed : 0;
}

// Walks back from the newest sample to the first that is a second old; until one is, the oldest,
// so early on the current rate covers the whole run.
const ProgressMeter::Sample& ProgressMeter::sampleOneSecondBefore(Clock::time_point now) const {
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it)
        if (now - it->time >= kRateWindow)
            return *it;
    return samples_.front();
}

RescueProgress ProgressMeter::take(Clock::time_point now, const RescueMap& map, bool backward) {
    addSample(now);
    everShown_ = true;
    lastShown_ = now;

    RescueProgress progress;
    progress.phase = map.phase;
    progress.pass = map.pass;
    progress.backward = backward;
    progress.position = map.currentPosition;
    progress.totals = map.totals();
    progress.readErrors = readErrors_;
    progress.currentRate = rateSince(sampleOneSecondBefore(now), now);
    progress.averageRate = rateSince(Sample{start_, 0}, now);
    progress.runTime = duration_cast<seconds>(now - start_);
    progress.sinceLastGoodRead = duration_cast<seconds>(now - lastGoodRead_);
    // Left bytes over the window's rate, rounded to the nearest second: 60,000,000 bytes at
    // 2,000,000 B/s gives 30 s. With no bytes in the window the rate is 0 and timeLeft keeps its
    // default.
    double recentRate = rateSince(samples_.front(), now);
    uint64_t left = bytesToRead(progress.totals, map.phase);
    if (left == 0)
        progress.timeLeft = seconds(0);
    else if (recentRate > 0)
        progress.timeLeft = seconds(static_cast<int64_t>(double(left) / recentRate + 0.5));
    return progress;
}

}  // namespace rescue
