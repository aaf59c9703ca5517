// Finds the frames of a recording's payload while its bytes arrive in stream order, as the video
// check does: a frame header where the previous frame ended, else the next header found byte by
// byte; what lies between frames is skipped. Memory stays bounded by the largest frame (the
// header's 24-bit lengths), whatever the payload's size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nvrmedia/frame_layout.h"

namespace nvrmedia {

// A frame found whole, with its access unit (valid only during the call that reports it).
struct ScannedFrame {
    uint64_t streamOffset = 0;  // of the frame header
    FrameSpan frame;
    std::span<const uint8_t> accessUnit;
};

// A place of the payload that could not be taken as it is: a frame that fails its check, a frame
// cut by bytes that could not be read or by the end of the payload, bytes that could not be read.
struct DamagedPlace {
    uint64_t streamOffset = 0;
    uint64_t length = 0;
    int channel = 0;                     // 0 when no frame is concerned
    std::optional<uint32_t> frameNumber;
    std::string why;                     // e.g. "frame 512 of channel 2 fails its check"
};

class FrameListener {
public:
    virtual ~FrameListener() = default;
    virtual void onFrame(const ScannedFrame& frame) = 0;
    virtual void onDamage(const DamagedPlace& place) = 0;
};

// Damaged places are reported as regions: from the first frame that fails (its check, or a cut)
// up to the next good frame, a hole or the end, so the bytes of one damaged frame are named once
// however many false header matches lie inside them.
class FrameScanner {
public:
    // `firstOffset`: the stream offset of the first byte fed (0 for a whole payload).
    explicit FrameScanner(FrameListener& listener, uint64_t firstOffset = 0);
    // The next bytes of the payload, in stream order.
    void feed(std::span<const uint8_t> bytes);
    // `count` bytes that could not be read follow: the frame they cut is damaged; the scan looks
    // for the next header behind them.
    void hole(uint64_t count, const std::string& why);
    // The payload ends here; a frame it cuts is damaged.
    void finish();
    // The stream offset of the next byte to be fed.
    uint64_t position() const { return bufferOffset_ + waiting_.size(); }

private:
    // Takes frames from the start of `bytes` (at stream offset bufferOffset_, which it advances);
    // returns how many bytes it is done with. `final`: no more bytes follow them.
    size_t scan(std::span<const uint8_t> bytes, bool final);
    // The frame whose header starts `bytes`: taken, or marked damaged; returns the bytes done with.
    size_t takeFrame(const FrameSpan& frame, std::span<const uint8_t> bytes);
    void markDamaged(const FrameSpan& frame, const std::string& what);
    void closeDamage(uint64_t endOffset);
    // How many more bytes the waiting ones need before the scan can decide about them.
    size_t stillNeeded() const;
    void scanWaiting(bool final);

    FrameListener& listener_;
    // Bytes that wait for more (a frame not yet whole); the caller's bytes are scanned in place.
    std::vector<uint8_t> waiting_;
    uint64_t bufferOffset_ = 0;    // stream offset of the first byte not yet done with
    std::string cutBy_;            // what cuts an incomplete frame in a final scan
    std::optional<DamagedPlace> openDamage_;
};

}  // namespace nvrmedia
