// The mp4 format: one video track per channel (or the chosen one). An MP4 declares its tracks
// before its first sample, so the first frames wait until the channels are known (kChannelWindow);
// a channel that first shows up later cannot get a track and is named as not exported.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "command_error.h"
#include "export_output.h"
#include "export_time.h"
#include "export_writer.h"
#include "nvrmedia/mp4_writer.h"
#include "nvrmedia/parameter_sets.h"

namespace nvrdisk {
namespace {

constexpr uint32_t kDefaultFrameMs = 40;  // 25 frames per second, when a key frame names no rate

struct Track {
    size_t index = 0;
    uint32_t frameMs = kDefaultFrameMs;
    std::optional<uint64_t> lastTimeMs;  // relative to the file's time 0
    FrameFigures figures;
};

class Mp4ExportWriter : public ExportWriter {
public:
    explicit Mp4ExportWriter(const ExportContext& context) : context_(context) {
        if (!context_.target.path.empty()) output_ = std::make_unique<ExportOutput>(context_.target.path);
    }

    void frame(ExportFrame&& frame) override {
        if (failure_) return;
        if (muxer_) return write(frame);
        waitingBytes_ += frame.accessUnit.size();
        waiting_.push_back(std::move(frame));
        if (channelsKnown()) declare();
    }

    void finish(ExportReport& report) override {
        if (!failure_ && !muxer_) declare();
        if (failure_) return;
        attempt([&] {
            muxer_->finish();
            ExportedFile file;
            file.path = output_->path();
            file.channel = tracks_.size() == 1 ? tracks_.begin()->first : 0;
            file.bytes = output_->bytes();
            file.sha256 = output_->finish();
            for (const auto& [channel, track] : tracks_) track.figures.addTo(file);
            report.files.push_back(file);
        });
    }

    void abandon() override {
        if (output_) output_->discard();
    }

private:
    // A chosen channel is known at its first frame; otherwise the window must have passed.
    bool channelsKnown() const {
        if (context_.options.channel) return true;
        if (waitingBytes_ >= kChannelWindowBytes) return true;
        const auto first = firstTime();
        const auto& last = waiting_.back().facts.timeMs;
        return first && last && *last >= *first + kChannelWindowMs;
    }

    std::optional<uint64_t> firstTime() const {
        std::optional<uint64_t> first;
        for (const ExportFrame& frame : waiting_)
            if (frame.facts.timeMs && (!first || *frame.facts.timeMs < *first)) first = frame.facts.timeMs;
        return first;
    }

    // Every waiting channel's first frame is a key frame (the selection starts channels there).
    std::vector<nvrmedia::Mp4Track> tracksOfWaitingFrames() const {
        std::map<int, nvrmedia::Mp4Track> found;
        for (const ExportFrame& frame : waiting_) {
            if (found.count(frame.facts.channel) != 0 || !frame.facts.picture) continue;
            const nvrmedia::PictureFacts& picture = *frame.facts.picture;
            found[frame.facts.channel] = {frame.facts.channel, picture,
                                          nvrmedia::parameterSetsOf(picture.codec, frame.accessUnit)};
        }
        std::vector<nvrmedia::Mp4Track> tracks;
        for (auto& [channel, track] : found) tracks.push_back(std::move(track));
        return tracks;
    }

    void declare() {
        const std::vector<nvrmedia::Mp4Track> tracks = tracksOfWaitingFrames();
        if (tracks.empty()) {
            failure_ = waiting_.empty() ? "no playable video frames to export"
                                        : "no key frame carries the picture facts an MP4 track needs";
            if (context_.options.channel && waiting_.empty())
                failure_ = "no playable video frames of channel " + std::to_string(*context_.options.channel) +
                           " to export";
            abandon();
            return;
        }
        for (const ExportFrame& frame : waiting_) withoutFacts_.insert(frame.facts.channel);
        std::vector<int> channels;
        for (const nvrmedia::Mp4Track& track : tracks) {
            withoutFacts_.erase(track.channel);
            Track& entry = tracks_[track.channel];
            entry.index = channels.size();
            if (track.picture.framesPerSecond > 0) entry.frameMs = 1000u / track.picture.framesPerSecond;
            channels.push_back(track.channel);
        }
        startMs_ = firstTime().value_or(0);
        attempt([&] {
            if (!output_)
                output_ = std::make_unique<ExportOutput>(
                    outputPathOf(context_.target, channels, firstTime(), "mp4"));
            ExportOutput& output = *output_;
            muxer_ = std::make_unique<nvrmedia::Mp4Writer>(
                tracks, firstTime(), [&output](std::span<const uint8_t> bytes) { output.write(bytes); });
        });
        std::vector<ExportFrame> waiting = std::move(waiting_);
        waiting_.clear();
        for (const ExportFrame& frame : waiting) write(frame);
    }

    void write(const ExportFrame& frame) {
        if (failure_) return;
        const auto found = tracks_.find(frame.facts.channel);
        if (found == tracks_.end()) return nameChannelWithoutTrack(frame);
        Track& track = found->second;
        const uint64_t timeMs = sampleTime(track, frame);
        attempt([&] { muxer_->write(track.index, timeMs, track.frameMs, frame.key(), frame.accessUnit); });
        track.lastTimeMs = timeMs;
        track.figures.add(frame.facts);
    }

    // The frame's own time from the file's time 0; a frame without one is shown one frame after
    // its predecessor, and a time that does not advance (a clock set back) advances by 1 ms.
    uint64_t sampleTime(const Track& track, const ExportFrame& frame) const {
        if (!track.lastTimeMs) return frame.facts.timeMs && *frame.facts.timeMs > startMs_ ? *frame.facts.timeMs - startMs_ : 0;
        if (!frame.facts.timeMs) return *track.lastTimeMs + track.frameMs;
        const uint64_t own = *frame.facts.timeMs > startMs_ ? *frame.facts.timeMs - startMs_ : 0;
        return std::max(own, *track.lastTimeMs + 1);
    }

    void nameChannelWithoutTrack(const ExportFrame& frame) {
        if (!namedLate_.insert(frame.facts.channel).second) return;
        nvrmedia::DamagedPlace place;
        place.streamOffset = frame.streamOffset;
        place.length = frame.size;
        place.channel = frame.facts.channel;
        place.frameNumber = frame.facts.number;
        const std::string channel = "channel " + std::to_string(frame.facts.channel);
        const std::string at = frame.facts.timeMs ? " (at " + formatFrameTime(*frame.facts.timeMs) + ")" : "";
        place.why = withoutFacts_.count(frame.facts.channel) != 0
                        ? channel + ": its first key frame carries no picture facts (codec, size) for an MP4 "
                                    "track: its frames are not exported"
                        : channel + " first appears after the MP4's tracks were declared" + at +
                              ": its frames are not exported";
        context_.damage(place);
    }

    // The muxer's and the output's failures stop the export; what was written stays as ".part".
    template <typename Step>
    void attempt(Step step) {
        try {
            step();
        } catch (const CommandError& error) {
            failure_ = error.what() + (output_ ? output_->unfinishedNote() : std::string());
        } catch (const nvrmedia::Mp4Error& error) {
            failure_ = std::string(error.what()) + (output_ ? output_->unfinishedNote() : std::string());
        }
    }

    ExportContext context_;
    std::unique_ptr<ExportOutput> output_;
    std::unique_ptr<nvrmedia::Mp4Writer> muxer_;
    std::vector<ExportFrame> waiting_;
    uint64_t waitingBytes_ = 0;
    uint64_t startMs_ = 0;
    std::map<int, Track> tracks_;
    std::set<int> namedLate_;
    std::set<int> withoutFacts_;  // channels of the first frames whose key frame lacks picture facts
};

}  // namespace

std::unique_ptr<ExportWriter> makeMp4Writer(const ExportContext& context) {
    return std::make_unique<Mp4ExportWriter>(context);
}

}  // namespace nvrdisk
