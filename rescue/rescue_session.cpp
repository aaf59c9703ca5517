/*
 * Carries one rescue run for the phase functions. read widens a span to whole sectors, reads it
 * through one buffer, writes good bytes to the image and marks the map; beforeRead handles stop
 * requests, timed saves and the display between reads. save flushes the image before the map goes
 * to saveMap, and end records how the run stopped. Phases call enter as a pass starts, beforeRead
 * and read for each span, and endPhase when done.
 */
#include "rescue_session.h"

#include <algorithm>

namespace rescue {

namespace {

uint32_t clusterBytes(const RescueOptions& options, uint32_t sectorSize) {
    // A cluster option of 65536 with 4096-byte sectors gives 16 sectors; one of 256 with 512-byte
    // sectors rounds down to 0 and becomes one sector, 512 bytes.
    uint32_t sectors = std::max<uint32_t>(options.clusterSize / sectorSize, 1);
    return sectors * sectorSize;
}

ProgressMeter::Clock::time_point clockNow(const RescueCallbacks& callbacks) {
    return callbacks.now ? callbacks.now() : ProgressMeter::Clock::now();
}

}  // namespace

RescueSession::RescueSession(SectorSource& source, ImageSink& image, RescueMap& map, const RescueOptions& options,
                             const RescueCallbacks& callbacks)
    : source_(source),
      image_(image),
      map_(map),
      options_(options),
      callbacks_(callbacks),
      sectorSize_(std::max<uint32_t>(options.sectorSize, 1)),
      clusterSize_(clusterBytes(options, sectorSize_)),
      buffer_(clusterSize_ + 2 * sectorSize_),  // a cluster and the sectors it splits
      meter_(clockNow(callbacks)),
      lastSave_(clockNow(callbacks)) {}

ProgressMeter::Clock::time_point RescueSession::now() const {
    return clockNow(callbacks_);
}

void RescueSession::enter(Phase phase, int pass, bool backward) {
    map_.phase = phase;
    map_.pass = pass;
    backward_ = backward;
    phaseWorked_ = true;
}

bool RescueSession::beforeRead(uint64_t position) {
    map_.currentPosition = position;
    // A stop ends the run through end, which still saves the map and shows the display.
    if (callbacks_.stopRequested && callbacks_.stopRequested())
        return end(RescueResult::Stopped);
    auto time = now();
    if (time - lastSave_ >= options_.saveInterval && !save())
        return false;
    if (meter_.due(time))
        show(time);
    return true;
}

// The drive reads whole sectors; a map from elsewhere may split them. What reads is all good,
// but a failure says nothing of the bytes around the span.
Span RescueSession::wholeSectors(Span span) const {
    uint64_t begin = span.begin / sectorSize_ * sectorSize_;
    // With 512-byte sectors, span [1000, 1600) widens to [512, 2048), cut at the map's end on the
    // last sector.
    uint64_t end = span.end % sectorSize_ ? span.end / sectorSize_ * sectorSize_ + sectorSize_ : span.end;
    return Span{begin, std::min(end, map_.size())};
}

ReadOutcome RescueSession::read(Span span, std::optional<BlockStatus> onFailure) {
    // Spans never exceed a cluster: copying reads clusters, the other phases sectors.
    Span whole = wholeSectors(span);
    // The buffer holds a cluster plus two sectors, the most a widened cluster span can grow to.
    size_t count = static_cast<size_t>(std::min<uint64_t>(whole.size(), buffer_.size()));
    switch (source_.read(whole.begin, buffer_.data(), count)) {
    case SectorSource::Outcome::Read:
        if (!image_.write(whole.begin, buffer_.data(), count)) {
            end(RescueResult::ImageFailed);
            return ReadOutcome::End;
        }
        // The whole widened range becomes Finished, including the bytes outside the requested
        // span.
        map_.mark(whole.begin, count, BlockStatus::Finished);
        meter_.goodRead(now(), count);
        readSinceSave_ = true;
        return ReadOutcome::Good;
    case SectorSource::Outcome::Failed:
        meter_.failedRead();
        // Only the requested span is marked on failure, since the failure says nothing of the
        // widened bytes around it.
        if (onFailure)
            map_.mark(span.begin, span.size(), *onFailure);
        readSinceSave_ = true;
        return ReadOutcome::Bad;
    case SectorSource::Outcome::Gone:
        break;
    }
    end(RescueResult::SourceGone);
    return ReadOutcome::End;
}

bool RescueSession::endPhase() {
    // A phase that never called enter returns without saving or showing.
    if (!phaseWorked_)
        return true;
    phaseWorked_ = false;
    if (readSinceSave_ && !save())
        return false;
    show(now());
    return true;
}

RescueResult RescueSession::finish() {
    enter(Phase::Finished, 1, backward_);
    if (!save())
        return result_;
    show(now());
    // Complete only when every byte of the map is Finished.
    return map_.totals().finished == map_.size() ? RescueResult::Complete : RescueResult::BadAreasRemain;
}

// Never a map naming bytes the image may still lose.
bool RescueSession::save() {
    if (!image_.flush()) {
        result_ = RescueResult::ImageFailed;
        return false;
    }
    if (!callbacks_.saveMap || !callbacks_.saveMap(map_)) {
        result_ = RescueResult::MapFailed;
        return false;
    }
    lastSave_ = now();
    readSinceSave_ = false;
    return true;
}

// A map that could not be saved is the news, unless the image failed first.
bool RescueSession::end(RescueResult result) {
    // When the save fails, result_ keeps the MapFailed or ImageFailed that save set, unless the
    // run already ended on ImageFailed.
    if (save() || result == RescueResult::ImageFailed)
        result_ = result;
    show(now());
    return false;
}

void RescueSession::show(ProgressMeter::Clock::time_point time) {
    auto progress = meter_.take(time, map_, backward_);
    if (callbacks_.showProgress)
        callbacks_.showProgress(progress);
}

}  // namespace rescue
