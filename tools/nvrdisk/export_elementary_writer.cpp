// The h264/h265 formats: one channel's access units one after another, the raw elementary stream
// any decoder takes. The frame headers, skipped bytes and frames that are not video stay behind.
#include <memory>

#include "command_error.h"
#include "export_output.h"
#include "export_writer.h"

namespace nvrdisk {
namespace {

nvrmedia::Codec codecOf(ExportFormat format) {
    // Any format other than H265 maps to H264; only the h264 and h265 formats reach this writer.
    return format == ExportFormat::H265 ? nvrmedia::Codec::H265 : nvrmedia::Codec::H264;
}

class ElementaryWriter : public ExportWriter {
public:
    // A single export creates its file at once, so a path that cannot be written fails before
    // anything is read.
    explicit ElementaryWriter(const ExportContext& context) : context_(context), codec_(codecOf(context.options.format)) {
        // With an empty target path the file is made at the first written frame, named by
        // outputPathOf from that frame's channel and time.
        if (!context_.target.path.empty()) output_ = std::make_unique<ExportOutput>(context_.target.path);
    }

    void frame(ExportFrame&& frame) override {
        // Once the export has failed, every later frame is dropped.
        if (failure_) return;
        // Only frames that carry picture facts are checked; one of the other codec stops the
        // export and discards the output, while frames with no picture facts are written as they
        // come.
        if (frame.facts.picture && frame.facts.picture->codec != codec_) return refuseCodec(frame);
        try {
            if (!output_)
                output_ = std::make_unique<ExportOutput>(outputPathOf(context_.target, {frame.facts.channel},
                                                                      frame.facts.timeMs, extension()));
            output_->write(frame.accessUnit);
            figures_.add(frame.facts);
            // channel_ keeps the channel of the last written frame, and that is the channel
            // reported for the file.
            channel_ = frame.facts.channel;
        } catch (const CommandError& error) {
            // When a file exists, the failure also carries the output's unfinishedNote.
            failure_ = error.what() + (output_ ? output_->unfinishedNote() : std::string());
        }
    }

    void finish(ExportReport& report) override {
        if (failure_) return;
        // Nothing was written, so the run fails and any file already created (by the constructor
        // when a path was given) is discarded.
        if (figures_.frames == 0) {
            failure_ = "no playable " + std::string(nvrmedia::codecName(codec_)) + " frames" + channelNote() + " to export";
            abandon();
            return;
        }
        try {
            ExportedFile file;
            // Path and byte count are taken before finish(), which returns the SHA-256 recorded
            // for the file.
            file.path = output_->path();
            file.channel = channel_;
            file.bytes = output_->bytes();
            file.sha256 = output_->finish();
            figures_.addTo(file);
            report.files.push_back(file);
        } catch (const CommandError& error) {
            failure_ = error.what();
        }
    }

    void abandon() override {
        // Without an output there is nothing to discard.
        if (output_) output_->discard();
    }

private:
    std::string extension() const { return codec_ == nvrmedia::Codec::H265 ? "h265" : "h264"; }

    std::string channelNote() const {
        if (!context_.options.channel) return "";
        return " of channel " + std::to_string(*context_.options.channel);
    }

    void refuseCodec(const ExportFrame& frame) {
        const nvrmedia::Codec other = frame.facts.picture->codec;
        failure_ = "channel " + std::to_string(frame.facts.channel) + " holds " + nvrmedia::codecName(other) +
                   " video, not " + nvrmedia::codecName(codec_) + ": export it with --format " +
                   (other == nvrmedia::Codec::H265 ? "h265" : "h264") + " or --format mp4";
        abandon();
    }

    ExportContext context_;
    nvrmedia::Codec codec_;
    std::unique_ptr<ExportOutput> output_;
    FrameFigures figures_;
    int channel_ = 0;
};

}  // namespace

std::unique_ptr<ExportWriter> makeElementaryWriter(const ExportContext& context) {
    return std::make_unique<ElementaryWriter>(context);
}

}  // namespace nvrdisk
