// The stream format: the recording's stream byte for byte (payload, then the INDX table), as
// `export` always wrote it. A stream with bytes missing cannot be reproduced, so it stops at the
// first hole and leaves its ".part" file.
#include <memory>

#include "command_error.h"
#include "export_output.h"
#include "export_writer.h"

namespace nvrdisk {
namespace {

class StreamWriter : public ExportWriter {
public:
    // Named after the index file: the stream is the whole recording, whatever its channels.
    explicit StreamWriter(const ExportContext& context)
        : output_(outputPathOf(context.target, {}, std::nullopt, "stream")) {}

    void payload(std::span<const uint8_t> bytes) override { write(bytes); }
    void table(std::span<const uint8_t> indx) override { write(indx); }

    void hole(uint64_t streamOffset, uint64_t count, const std::string& why) override {
        if (!failure_) failure_ = why + output_.unfinishedNote();
    }

    void finish(ExportReport& report) override {
        if (failure_) return;
        try {
            ExportedFile file;
            file.path = output_.path();
            file.bytes = output_.bytes();
            file.sha256 = output_.finish();
            report.files.push_back(file);
        } catch (const CommandError& error) {
            failure_ = error.what();
        }
    }

    void abandon() override { output_.discard(); }

private:
    void write(std::span<const uint8_t> bytes) {
        if (failure_) return;
        try {
            output_.write(bytes);
        } catch (const CommandError& error) {
            failure_ = error.what() + output_.unfinishedNote();
        }
    }

    ExportOutput output_;
};

}  // namespace

std::unique_ptr<ExportWriter> makeStreamWriter(const ExportContext& context) {
    return std::make_unique<StreamWriter>(context);
}

}  // namespace nvrdisk
