// One recording of a whole-disk export behind the sweep: its RecordingExport is made when the
// recording's first byte arrives and finished as soon as its last one has, so only the recordings
// in progress hold open output files, however many the disk has.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recording_export.h"
#include "unit_sweep.h"

namespace nvrdisk {

class SweptRecording : public SweepConsumer {
public:
    SweptRecording(std::string rname, uint64_t payloadLength, std::vector<uint8_t> indxTable, const ExportOptions& options,
                   ExportTarget target);

    void payload(std::span<const uint8_t> bytes) override;
    void hole(uint64_t count, const std::string& why) override;
    // The export's report (finished now if the payload never ended, as for P = 0).
    ExportReport report();

private:
    void start();
    void advance(uint64_t count);
    void finishNow();

    std::string rname_;
    uint64_t payloadLength_;
    std::vector<uint8_t> indxTable_;
    ExportOptions options_;
    ExportTarget target_;
    uint64_t received_ = 0;
    std::unique_ptr<RecordingExport> exporter_;
    std::optional<ExportReport> report_;
};

}  // namespace nvrdisk
