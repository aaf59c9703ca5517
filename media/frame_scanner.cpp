// Frame by frame through a payload that arrives in pieces. The bytes of a frame that is not yet
// whole wait in the buffer; between frames a header is looked for with memchr on the 'd' of "dc",
// as the video check does, so skipping junk costs little.
#include "nvrmedia/frame_scanner.h"

#include <cstring>

namespace nvrmedia {
namespace {

constexpr size_t kCompactAt = size_t{1} << 20;

bool isKindByte(uint8_t value) { return value == '2' || value == '3' || value == '4'; }

// The first position from 1 on where a header may start, looking only at starts whose bytes 1 to
// 3 lie inside `bytes`; nullopt when there is none.
std::optional<size_t> nextCandidate(std::span<const uint8_t> bytes) {
    if (bytes.size() < 5) return std::nullopt;
    const uint8_t* data = bytes.data();
    for (size_t at = 1; at + 3 < bytes.size();) {
        const void* hit = std::memchr(data + at + 2, 'd', bytes.size() - 3 - at);
        if (hit == nullptr) return std::nullopt;
        at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) - 2;
        if (data[at + 3] == 'c' && isKindByte(data[at + 1])) return at;
        ++at;
    }
    return std::nullopt;
}

std::string frameName(const FrameFacts& facts) {
    std::string name = facts.number ? "frame " + std::to_string(*facts.number) : std::string("a frame");
    if (facts.channel != 0) name += " of channel " + std::to_string(facts.channel);
    return name;
}

}  // namespace

FrameScanner::FrameScanner(FrameListener& listener, uint64_t firstOffset)
    : listener_(listener), bufferOffset_(firstOffset) {}

void FrameScanner::feed(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    scan(false);
}

void FrameScanner::hole(uint64_t count, const std::string& why) {
    cutBy_ = "is cut by unreadable bytes";
    scan(true);
    const uint64_t at = position();
    closeDamage(at);
    listener_.onDamage(DamagedPlace{at, count, 0, std::nullopt, why});
    bufferOffset_ = at + count;
}

void FrameScanner::finish() {
    cutBy_ = "is cut by the end of the payload";
    scan(true);
    closeDamage(position());
}

void FrameScanner::scan(bool final) {
    while (start_ < buffer_.size()) {
        const std::span<const uint8_t> bytes(buffer_.data() + start_, buffer_.size() - start_);
        const std::optional<FrameSpan> frame = decodeFrameHeader(bytes);
        if (frame) {
            if (bytes.size() < frame->size() && !final) return;  // the rest of the frame is still to come
            takeFrame(*frame, bytes, final);
            continue;
        }
        if (bytes.size() < kFrameHeaderSize && !final) return;
        // Not a header here: skip to the next place one may start. The last three bytes may begin
        // a header whose "dc" is still to come.
        const std::optional<size_t> next = nextCandidate(bytes);
        if (next) drop(*next);
        else if (final) drop(bytes.size());
        else if (bytes.size() > 3) drop(bytes.size() - 3);
        else return;
    }
}

void FrameScanner::takeFrame(const FrameSpan& header, std::span<const uint8_t> bytes, bool final) {
    FrameSpan frame = header;
    const size_t skippedEnd = std::min(bytes.size(), kFrameHeaderSize + frame.skippedLength);
    decodeSkippedBytes(bytes.subspan(kFrameHeaderSize, skippedEnd - kFrameHeaderSize), frame.facts);
    if (bytes.size() < frame.size()) {
        markDamaged(frame, bytes, cutBy_);
        return;
    }
    const auto accessUnit = bytes.subspan(kFrameHeaderSize + frame.skippedLength, frame.payloadLength);
    if (accessUnitCheckByte(accessUnit) != frame.checkByte) {
        markDamaged(frame, bytes, "fails its check");
        return;
    }
    closeDamage(bufferOffset_);
    listener_.onFrame(ScannedFrame{bufferOffset_, frame, accessUnit});
    drop(frame.size());
}

// A frame that cannot be taken opens a damaged region (or lies inside the open one); the scan
// goes on at its next byte, since its length field may be what is damaged.
void FrameScanner::markDamaged(const FrameSpan& frame, std::span<const uint8_t> bytes, const std::string& what) {
    if (!openDamage_) {
        openDamage_ = DamagedPlace{bufferOffset_, 0, frame.facts.channel, frame.facts.number,
                                   frameName(frame.facts) + " " + what};
    }
    drop(1);
}

void FrameScanner::closeDamage(uint64_t endOffset) {
    if (!openDamage_) return;
    openDamage_->length = endOffset - openDamage_->streamOffset;
    listener_.onDamage(*openDamage_);
    openDamage_.reset();
}

void FrameScanner::drop(size_t count) {
    start_ += count;
    bufferOffset_ += count;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ >= kCompactAt && start_ * 2 >= buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
}

}  // namespace nvrmedia
