// What an export format does with what RecordingExport hands on: the stream format takes the
// bytes as they are, the video formats take the selected frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "frame_selection.h"
#include "recording_export.h"

namespace nvrdisk {

// How far an export looks to learn a recording's channels before it must commit to them (the
// tracks of an MP4, the single channel of an elementary stream): 3 s of recording time or 32 MiB.
constexpr uint64_t kChannelWindowMs = 3000;
constexpr uint64_t kChannelWindowBytes = 32u << 20;

// The figures of one output's frames, as its manifest entry records them.
struct FrameFigures {
    uint64_t frames = 0;
    uint64_t lostFrames = 0;  // gaps in the frame numbers of the frames written
    std::optional<uint32_t> lastNumber;
    std::optional<uint64_t> firstTimeMs;
    std::optional<uint64_t> lastTimeMs;
    void add(const nvrmedia::FrameFacts& facts);
    void addTo(ExportedFile& file) const;
};

// What every format's writer knows of its export.
struct ExportContext {
    std::string rname;
    ExportOptions options;
    ExportTarget target;
    std::function<void(const nvrmedia::DamagedPlace&)> damage;  // names and records a damaged place
};

class ExportWriter {
public:
    virtual ~ExportWriter() = default;
    virtual void payload(std::span<const uint8_t> bytes) {}
    virtual void hole(uint64_t streamOffset, uint64_t count, const std::string& why) {}
    virtual void table(std::span<const uint8_t> indx) {}
    virtual void frame(ExportFrame&& frame) {}
    // Closes the outputs and adds them to the report; a writer that failed leaves its ".part".
    virtual void finish(ExportReport& report) = 0;
    // Removes what was written: the export turned out to be impossible, not partial.
    virtual void abandon() = 0;
    // Why the writer stopped taking bytes, once it did.
    const std::optional<std::string>& failure() const { return failure_; }

protected:
    std::optional<std::string> failure_;
};

std::unique_ptr<ExportWriter> makeStreamWriter(const ExportContext& context);
std::unique_ptr<ExportWriter> makeElementaryWriter(const ExportContext& context);
std::unique_ptr<ExportWriter> makeMp4Writer(const ExportContext& context);

// The path of an output: the target's path, or a new name in the target's directory.
std::string outputPathOf(const ExportTarget& target, const std::vector<int>& channels,
                         std::optional<uint64_t> firstTimeMs, const std::string& extension);

}  // namespace nvrdisk
