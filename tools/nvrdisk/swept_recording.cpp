/*
 * Forwards the sweep's bytes to a RecordingExport that start makes when the first bytes arrive,
 * and counts them. Once the count reaches the payload length, finishNow appends the INDX table,
 * keeps the report and drops the exporter.
 */
#include "swept_recording.h"

namespace nvrdisk {

SweptRecording::SweptRecording(std::string rname, uint64_t payloadLength, std::vector<uint8_t> indxTable,
                               const ExportOptions& options, ExportTarget target)
    : rname_(std::move(rname)), payloadLength_(payloadLength), indxTable_(std::move(indxTable)), options_(options),
      target_(std::move(target)) {}

void SweptRecording::start() {
    // A stored report means the export has already finished, so bytes arriving after the end start
    // no second export and are dropped.
    if (!exporter_ && !report_)
        exporter_ = std::make_unique<RecordingExport>(rname_, payloadLength_, options_, target_);
}

void SweptRecording::payload(std::span<const uint8_t> bytes) {
    start();
    if (exporter_) exporter_->payload(bytes);
    advance(bytes.size());
}

void SweptRecording::hole(uint64_t count, const std::string& why) {
    start();
    if (exporter_) exporter_->hole(count, why);
    advance(count);
}

void SweptRecording::advance(uint64_t count) {
    received_ += count;
    if (received_ >= payloadLength_) finishNow();
}

void SweptRecording::finishNow() {
    if (!exporter_) return;
    exporter_->table(indxTable_);
    report_ = exporter_->finish();
    exporter_.reset();  // closes its files
    indxTable_ = {};
}

// For a payload of length 0 no bytes ever arrive, so start and finishNow run here; the report is
// moved out, so it is taken once.
ExportReport SweptRecording::report() {
    start();
    finishNow();
    return std::move(*report_);
}

}  // namespace nvrdisk
