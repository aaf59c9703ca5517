// One recording exported to local files: its stream as it is (payload and "INDX" table), one
// channel's elementary stream, or an MP4 with a video track per channel. The bytes arrive in stream
// order from whoever reads them (one recording read through its handle, or the sweep over a whole
// disk), so both write the same files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nvrmedia/frame_scanner.h"
#include "nvrmedia/payload_summary.h"

namespace nvrdisk {

enum class ExportFormat { Stream, H264, H265, Mp4 };

struct ExportOptions {
    ExportFormat format = ExportFormat::Stream;
    std::optional<int> channel;        // --channel
    std::optional<uint64_t> fromMs;    // --from, recorder clock
    std::optional<uint64_t> toMs;      // --to
    // --from / --to given as a time of day: milliseconds after midnight on the day of the
    // recording's first frame (each recording of a disk has its own day).
    std::optional<uint32_t> fromTimeOfDayMs;
    std::optional<uint32_t> toTimeOfDayMs;
};

// Where the files go. A single export writes to `path` ("-" for standard output); an export of a
// whole disk gives `directory` and the files are named from channel and start time, with
// `fallbackStem` (the index file's name without ".nvr") when the payload holds no timed frame.
class OutputNames;  // shared by the recordings of one export, so no two get the same name
struct ExportTarget {
    std::string path;
    std::string directory;
    std::string fallbackStem;
    OutputNames* names = nullptr;
};

// A file written, as the manifest records it.
struct ExportedFile {
    std::string path;
    int channel = 0;  // 0: every channel of the recording (stream, or an MP4 of all channels)
    uint64_t bytes = 0;
    std::string sha256;  // lower-case hex
    uint64_t frames = 0;
    uint64_t lostFrames = 0;
    // Video frames left out because no key frame of their channel came before them (at the start
    // of the export or behind damage): a decoder could not show them.
    uint64_t framesWithoutKey = 0;
    std::optional<uint64_t> firstTimeMs;
    std::optional<uint64_t> lastTimeMs;
};

struct ExportReport {
    std::string rname;
    std::vector<ExportedFile> files;
    nvrmedia::PayloadSummary summary;           // the whole payload, whatever was selected
    std::vector<nvrmedia::DamagedPlace> damage; // every damaged place, in stream order
    std::optional<std::string> failure;         // why the export stopped before the end, if it did
    bool complete() const { return damage.empty() && !failure; }
};

class RecordingExport {
public:
    // `payloadLength`: P of the recording. Throws CommandError for options the format cannot take.
    RecordingExport(std::string rname, uint64_t payloadLength, const ExportOptions& options, ExportTarget target);
    ~RecordingExport();
    RecordingExport(const RecordingExport&) = delete;
    RecordingExport& operator=(const RecordingExport&) = delete;

    // The next payload bytes in stream order (bytes 68 to 71 holding P, as the stream serves them).
    void payload(std::span<const uint8_t> bytes);
    // `count` payload bytes that could not be read.
    void hole(uint64_t count, const std::string& why);
    // The "INDX" table behind the payload (only the stream format writes it).
    void table(std::span<const uint8_t> indx);
    // True once the export stopped early (a hole in the stream format, a channel or codec the
    // format cannot take, a failed write): finish() names why, and further bytes are not needed.
    bool stopped() const;
    // Closes every output; finished outputs get their names, an output that could not be finished
    // keeps its ".part" name. Damage is named on standard error as it is found.
    ExportReport finish();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nvrdisk
