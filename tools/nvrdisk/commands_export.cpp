// `nvrdisk export RNAME FILE`: one recording read through its handle and handed to
// RecordingExport. A piece that cannot be read stops the stream format (a stream with a hole
// cannot be reproduced); the video formats go on behind each unreadable unit.
#include <sys/stat.h>

#include <iostream>

#include "command_error.h"
#include "commands.h"
#include "export_arguments.h"
#include "export_output.h"
#include "export_time.h"
#include "format.h"
#include "recording_export.h"
#include "recording_reader.h"

namespace nvrdisk {
namespace {

// RecordingExport takes the bytes as the reader hands them on.
class ExportConsumer : public PayloadConsumer {
public:
    explicit ExportConsumer(RecordingExport& exporter) : exporter_(exporter) {}
    void payload(std::span<const uint8_t> bytes) override { exporter_.payload(bytes); }
    void hole(uint64_t count, const std::string& why) override {
        unreadable = true;
        exporter_.hole(count, why);
    }
    void table(std::span<const uint8_t> indx) override { exporter_.table(indx); }
    bool stopped() const override { return exporter_.stopped(); }
    bool unreadable = false;  // the disk did not deliver some bytes

private:
    RecordingExport& exporter_;
};

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return path != "-" && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// What was written, on standard output unless the export itself goes there.
void describeFile(const std::string& rname, const ExportedFile& file, std::ostream& out) {
    out << "Wrote " << file.bytes << " bytes (" << humanSize(file.bytes) << ") of recording " << rname << " to "
        << file.path << "\n";
    if (file.frames > 0 || file.framesWithoutKey > 0) {
        out << "frames " << file.frames << ", lost frames " << file.lostFrames;
        if (file.firstTimeMs && file.lastTimeMs)
            out << ", " << formatFrameTime(*file.firstTimeMs) << " - " << formatFrameTime(*file.lastTimeMs);
        out << "\n";
        if (file.framesWithoutKey > 0)
            out << file.framesWithoutKey << " frames left out: no key frame of their channel came before them\n";
    }
    out << "sha256 " << file.sha256 << "\n";
    // Only a regular file gets one: /dev/null or a pipe has no place beside it for a checksum.
    if (isRegularFile(file.path)) writeChecksumFile(file.path, file.sha256);
}

}  // namespace

void exportRecording(const ExportArguments& arguments) {
    const ExportOptions options = exportOptionsOf(arguments, arguments.path);
    const bool stream = options.format == ExportFormat::Stream;
    // The stream format copies without knowing the payload's end; its first read names the failure.
    OpenRecording recording = openRecording(arguments.rname, !stream);
    RecordingExport exporter(arguments.rname, recording.payloadLength, options, ExportTarget{arguments.path, "", "", nullptr});
    ExportConsumer consumer(exporter);
    readRecording(recording, consumer, ReadPlan{stream, stream});
    const ExportReport report = exporter.finish();
    std::ostream& out = arguments.path == "-" ? std::cerr : std::cout;
    for (const ExportedFile& file : report.files) describeFile(arguments.rname, file, out);
    out.flush();
    // An export stopped by bytes the disk did not deliver fails as reads do; other failures (a
    // channel or codec the format cannot take, a local file) are plain sentences.
    if (report.failure && consumer.unreadable) throw CommandError(*report.failure, TQHD_E_READ);
    if (report.failure) throw CommandError(*report.failure);
    // A stream is written as recorded, damaged frames included: nothing is missing from it, but
    // the recording is damaged, and the status says so.
    if (!report.damage.empty() && options.format == ExportFormat::Stream)
        throw CommandError("the payload of " + arguments.rname + " holds " + std::to_string(report.damage.size()) +
                           " damaged place" + (report.damage.size() == 1 ? "" : "s") +
                           " (named above); the stream was written whole, as recorded");
    if (!report.damage.empty())
        throw CommandError("the export of " + arguments.rname + " is partial: " + std::to_string(report.damage.size()) +
                           " damaged place" + (report.damage.size() == 1 ? "" : "s") +
                           " named above were left out");
}

}  // namespace nvrdisk
