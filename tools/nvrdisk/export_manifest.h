// The record of a whole-disk export: DIR/manifest.json (the tool, the disk, the options, and per
// recording its times, frames, bytes, files with SHA-256, damage and whether it is complete) and
// DIR/SHA256SUMS for `sha256sum -c`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recording_export.h"
#include "unit_sweep.h"

namespace nvrdisk {

struct ManifestDisk {
    int drive = 0;
    std::string name;
    uint64_t bytes = 0;
};

struct ManifestRecording {
    std::string rname;
    std::optional<std::array<uint8_t, 6>> indexBegin;  // as stored: year - 2000, month, ...
    std::optional<std::array<uint8_t, 6>> indexEnd;
    uint64_t payloadBytes = 0;
    std::optional<ExportReport> report;  // nullopt: not exported, `failure` says why
    std::string failure;
    // The recording holds nothing of the selection (--channel, --from, --to): passed over.
    bool outsideSelection = false;
    bool complete() const {
        return outsideSelection || (report && report->complete());
    }
};

// What the export covered: the disk, the options, and the places on the disk it could not look
// into (directories that cannot be listed, volumes the library could not set up).
struct ManifestScope {
    ManifestDisk disk;
    ExportOptions options;
    std::vector<std::string> unreachable;
};

// Writes both files (manifest.json last, naming the export's outcome). Throws CommandError when
// a file cannot be written.
void writeManifest(const std::string& directory, const ManifestScope& scope,
                   const std::vector<ManifestRecording>& recordings, const SweepFigures& figures);

// "2026-03-11T08:00:00.000" for milliseconds since 1970 on the recorder's clock.
std::string recorderTimeText(uint64_t milliseconds);

}  // namespace nvrdisk
