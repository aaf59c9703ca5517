// One recording's stream (payload, then its "INDX" table) written to a file of an export
// directory while the sweep delivers it, with its SHA-256 computed as it is written. The stream
// cannot hold a hole byte for byte, so an unreadable unit ends it: the file stays FILE.part and
// the report names where and why. The payload's frames are scanned on the way for the manifest's
// figures (channels, frames, lost frames, frame times), past a hole too; frames the recorder left
// damaged are the disk's content, which the stream keeps as it is, so they go to the summary's
// damage, not the export's.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "nvrmedia/frame_scanner.h"
#include "nvrmedia/payload_summary.h"
#include "recording_export.h"
#include "unit_sweep.h"

namespace nvrdisk {

class Sha256;

// The file is open only while bytes are written to it (opened to append, written, closed), so an
// export of thousands of recordings whose units interleave holds one descriptor, not one each.
class StreamFileExport : public SweepConsumer {
public:
    // Creates `path`.part (named `path` when finished). Throws CommandError when it cannot.
    StreamFileExport(std::string rname, std::string path, std::vector<uint8_t> indxTable);
    ~StreamFileExport() override;

    void payload(std::span<const uint8_t> bytes) override;
    void hole(uint64_t count, const std::string& why) override;
    // Writes the table, closes and names the file; the report's failure says why it stopped early.
    ExportReport finish();

private:
    void write(std::span<const uint8_t> bytes);

    std::string rname_;
    std::string path_;
    std::string writingPath_;  // path_ + ".part"
    std::vector<uint8_t> indxTable_;
    std::unique_ptr<Sha256> digest_;
    nvrmedia::SummaryListener frames_;
    nvrmedia::FrameScanner scanner_{frames_};
    uint64_t written_ = 0;
    ExportReport report_;
};

}  // namespace nvrdisk
