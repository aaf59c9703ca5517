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
    uint64_t position() const { return bufferOffset_ + (buffer_.size() - start_); }

private:
    // Takes frames from the buffered bytes; `final`: no more bytes follow them.
    void scan(bool final);
    // Takes the frame whose header starts the buffered bytes, or marks it damaged.
    void takeFrame(const FrameSpan& frame, std::span<const uint8_t> bytes, bool final);
    void markDamaged(const FrameSpan& frame, std::span<const uint8_t> bytes, const std::string& what);
    void closeDamage(uint64_t endOffset);
    void drop(size_t count);

    FrameListener& listener_;
    std::vector<uint8_t> buffer_;  // bytes from start_ on are not taken yet
    size_t start_ = 0;
    uint64_t bufferOffset_ = 0;    // stream offset of buffer_[start_]
    std::string cutBy_;            // what cuts an incomplete frame in a final scan
    std::optional<DamagedPlace> openDamage_;
};

}  // namespace nvrmedia
