// Remuxes the access units of a recording's channels into a fragmented MP4 (one video track per
// channel), written strictly in order to a sink: nothing is sought back, so the bytes can go to a
// pipe and be hashed as they pass. No picture is decoded or encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "nvrmedia/frame_layout.h"

namespace nvrmedia {

struct Mp4Track {
    int channel = 0;                     // named in the track's metadata ("channel 2")
    PictureFacts picture;                // codec, size and rate of the track
    std::vector<uint8_t> parameterSets;  // Annex-B, from the first key frame (parameterSetsOf)
};

class Mp4Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Mp4Writer {
public:
    using Sink = std::function<void(std::span<const uint8_t>)>;
    // Writes the head of the file (the tracks, no samples). `creationTimeMs`: recorder-clock
    // milliseconds since 1970 of the file's time 0. Throws Mp4Error when the muxer refuses the
    // tracks; exceptions of the sink pass through.
    Mp4Writer(const std::vector<Mp4Track>& tracks, std::optional<uint64_t> creationTimeMs, Sink sink);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // One access unit (Annex-B) of track `track`; `timeMs` from the file's time 0, increasing
    // within a track; `durationMs` how long it shows (the last sample's length).
    void write(size_t track, uint64_t timeMs, uint32_t durationMs, bool key, std::span<const uint8_t> accessUnit);
    // Writes the last fragment and the file's end.
    void finish();

private:
    struct Muxer;
    std::unique_ptr<Muxer> muxer_;
};

}  // namespace nvrmedia
