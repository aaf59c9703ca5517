// Runs a recording's payload through the frame scanner once: the summary and the damage come from
// the scan whatever the format; the stream format writes the bytes as they came, the video formats
// write the frames the selection lets through.
#include "recording_export.h"

#include <cstdio>
#include <set>
#include <utility>

#include "command_error.h"
#include "export_writer.h"
#include "frame_selection.h"

namespace nvrdisk {
namespace {

// The elementary formats hold a single channel, which keepToOneChannel enforces when no --channel
// is given.
bool isElementary(ExportFormat format) { return format == ExportFormat::H264 || format == ExportFormat::H265; }

void checkOptions(const ExportOptions& options) {
    // Any time bound counts as a cut, absolute or time of day.
    const bool cuts = options.fromMs || options.toMs || options.fromTimeOfDayMs || options.toTimeOfDayMs;
    if (options.format == ExportFormat::Stream && (cuts || options.channel))
        throw CommandError("--from, --to and --channel apply to the video formats (h264, h265, mp4): the stream "
                           "format writes the recording as it is");
    // Rejects channels outside 1..kMostChannels before any writer is made.
    if (options.channel && (*options.channel < 1 || *options.channel > nvrmedia::kMostChannels))
        throw CommandError("--channel takes a channel from 1 to " + std::to_string(nvrmedia::kMostChannels));
}

std::unique_ptr<ExportWriter> makeWriter(const ExportContext& context) {
    switch (context.options.format) {
    case ExportFormat::Stream: return makeStreamWriter(context);
    case ExportFormat::H264:
    case ExportFormat::H265: return makeElementaryWriter(context);
    case ExportFormat::Mp4: return makeMp4Writer(context);
    }
    // Reached only for a value outside the enum's four cases.
    throw CommandError("unknown export format");
}

std::string channelList(const std::set<int>& channels) {
    std::string text;
    // The set orders the list: {3, 1} gives "1, 3".
    for (int channel : channels) text += (text.empty() ? "" : ", ") + std::to_string(channel);
    return text;
}

}  // namespace

// Sits between the reader and the writer. Bytes go to the writer first and then to the scanner.
// The scanner's frames come back through onFrame into the summary and the selection, and the
// selection's lambda hands the frames it keeps to the writer.
class RecordingExport::Impl : public nvrmedia::FrameListener {
public:
    // The lambdas capture this before writer_ exists; frames reach them only through the scanner,
    // after the constructor has made the writer.
    Impl(std::string rname, uint64_t payloadLength, const ExportOptions& options, ExportTarget target)
        : payloadLength_(payloadLength),
          selection_(ExportTime{options.fromMs, options.fromTimeOfDayMs}, ExportTime{options.toMs, options.toTimeOfDayMs},
                     [this](ExportFrame&& frame) { writer_->frame(std::move(frame)); }),
          scanner_(*this) {
        // Options are checked first, so invalid ones throw before a writer is created.
        checkOptions(options);
        // rname is copied here because the context below takes it by move.
        report_.rname = rname;
        ExportContext context{std::move(rname), options, std::move(target),
                              [this](const nvrmedia::DamagedPlace& place) { nameDamage(place); }};
        // With --channel the selection is fixed now; without it, an elementary export selects the
        // first channel it meets.
        if (options.channel) selection_.onlyChannel(*options.channel);
        options_ = options;
        writer_ = makeWriter(context);
    }

    void payload(std::span<const uint8_t> bytes) {
        // Once stopped, further bytes go to neither the writer nor the scanner.
        if (stopped()) return;
        writer_->payload(bytes);
        scanner_.feed(bytes);
    }

    void hole(uint64_t count, const std::string& why) {
        if (stopped()) return;
        // The writer gets the scanner's position before the scanner moves past the hole: the
        // stream offset where the hole starts.
        writer_->hole(scanner_.position(), count, why);
        scanner_.hole(count, why);
    }

    void table(std::span<const uint8_t> indx) {
        if (!stopped()) writer_->table(indx);
    }

    // Either an Impl failure (a channel choice) or a writer failure stops the export.
    bool stopped() const { return failure_ || writer_->failure(); }

    ExportReport finish() {
        // Bytes that never arrived become a final hole: a payload length of 1000 with 600 bytes
        // scanned gives a 400-byte hole.
        if (!stopped() && scanner_.position() < payloadLength_)
            hole(payloadLength_ - scanner_.position(), "the payload ended early: these bytes never arrived");
        if (!stopped()) {
            scanner_.finish();
            // A second channel met before the window passed still fails here, so a short recording
            // with two channels is not written as one.
            if (!failure_ && channels_.size() > 1) failure_ = channelChoice();
        }
        // A failed export is abandoned; otherwise the writer finishes and fills in report_'s
        // files.
        if (failure_) writer_->abandon();
        else writer_->finish(report_);
        // The writer's own failure while finishing is taken only when there was no earlier one.
        if (!failure_) failure_ = writer_->failure();
        report_.failure = failure_;
        if (options_.format == ExportFormat::Stream)
            for (ExportedFile& file : report_.files) addWholePayload(file);
        report_.summary = std::move(summary_);
        for (ExportedFile& file : report_.files)
            file.framesWithoutKey = file.channel == 0 ? selection_.framesWithoutKey() : selection_.framesWithoutKey(file.channel);
        return std::move(report_);
    }

    void onFrame(const nvrmedia::ScannedFrame& frame) override {
        // Every scanned frame is counted in the summary, even after a stop.
        summary_.add(frame);
        if (stopped()) return;
        if (isElementary(options_.format) && !options_.channel) keepToOneChannel(frame);
        // keepToOneChannel may just have set failure_, so the stop is checked again.
        if (!stopped()) selection_.frame(frame);
    }

    void onDamage(const nvrmedia::DamagedPlace& place) override {
        // Damage goes to the summary, standard error, the report and the selection, in that order.
        summary_.add(place);
        nameDamage(place);
        selection_.damage(place);
    }

private:
    // A stream holds every frame of the payload: its figures are the summary's.
    void addWholePayload(ExportedFile& file) const {
        for (const auto& [number, channel] : summary_.channels) {
            file.frames += channel.frames;
            file.lostFrames += channel.lostFrames;
            // The file's first time is the earliest of the channels' first times, and its last
            // time the latest of their last times.
            if (channel.firstTimeMs && (!file.firstTimeMs || *channel.firstTimeMs < *file.firstTimeMs))
                file.firstTimeMs = channel.firstTimeMs;
            if (channel.lastTimeMs && (!file.lastTimeMs || *channel.lastTimeMs > *file.lastTimeMs))
                file.lastTimeMs = channel.lastTimeMs;
        }
    }

    void nameDamage(const nvrmedia::DamagedPlace& place) {
        // Same inclusive range as info prints: a length of zero gives a single offset.
        const uint64_t last = place.length == 0 ? place.streamOffset : place.streamOffset + place.length - 1;
        std::fprintf(stderr, "damaged: recording %s, stream bytes %llu..%llu: %s\n", report_.rname.c_str(),
                     static_cast<unsigned long long>(place.streamOffset), static_cast<unsigned long long>(last),
                     place.why.c_str());
        // Places are kept in the order the scanner reports them.
        report_.damage.push_back(place);
    }

    // An elementary stream holds one channel: the first one met is written; when others show up,
    // the export stops once the first seconds named them all, so the message lists every channel.
    void keepToOneChannel(const nvrmedia::ScannedFrame& frame) {
        const nvrmedia::FrameFacts& facts = frame.frame.facts;
        // Frames that are not video, and video frames without a channel, play no part in the
        // choice.
        if (facts.kind == nvrmedia::FrameKind::NotVideo || facts.channel == 0) return;
        if (channels_.empty()) {
            // The first channel met becomes the only one selected; its offset starts the window.
            selection_.onlyChannel(facts.channel);
            firstOffset_ = frame.streamOffset;
        }
        // The window's time starts at the first timed frame, which may come after the first frame.
        if (facts.timeMs && !firstTimeMs_) firstTimeMs_ = facts.timeMs;
        channels_.insert(facts.channel);
        if (channels_.size() < 2) return;
        // The window passes on whichever bound comes first: the stream has moved
        // kChannelWindowBytes past the first frame, or the time has moved kChannelWindowMs past
        // the first time.
        const bool windowPassed = frame.streamOffset >= firstOffset_ + kChannelWindowBytes ||
                                  (facts.timeMs && firstTimeMs_ && *facts.timeMs >= *firstTimeMs_ + kChannelWindowMs);
        // Setting failure_ stops the export; every channel met so far is named.
        if (windowPassed) failure_ = channelChoice();
    }

    std::string channelChoice() const {
        return "the recording holds channels " + channelList(channels_) + ": choose one with --channel N";
    }

    uint64_t payloadLength_;
    ExportOptions options_;
    ExportReport report_;
    nvrmedia::PayloadSummary summary_;
    FrameSelection selection_;
    nvrmedia::FrameScanner scanner_;
    std::unique_ptr<ExportWriter> writer_;
    std::optional<std::string> failure_;
    std::set<int> channels_;  // video channels met, for the elementary formats without --channel
    uint64_t firstOffset_ = 0;
    std::optional<uint64_t> firstTimeMs_;
};

// Impl holds all the state; the public methods only forward to it.
RecordingExport::RecordingExport(std::string rname, uint64_t payloadLength, const ExportOptions& options,
                                 ExportTarget target)
    : impl_(std::make_unique<Impl>(std::move(rname), payloadLength, options, std::move(target))) {}

// Defaulted here, where Impl is complete, as unique_ptr needs in order to delete it.
RecordingExport::~RecordingExport() = default;

void RecordingExport::payload(std::span<const uint8_t> bytes) { impl_->payload(bytes); }
void RecordingExport::hole(uint64_t count, const std::string& why) { impl_->hole(count, why); }
void RecordingExport::table(std::span<const uint8_t> indx) { impl_->table(indx); }
bool RecordingExport::stopped() const { return impl_->stopped(); }
ExportReport RecordingExport::finish() { return impl_->finish(); }

}  // namespace nvrdisk
