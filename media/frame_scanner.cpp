// Frame by frame through a payload that arrives in pieces. Frames that lie whole inside a piece
// are taken where they lie; only the bytes of a frame that a piece cuts wait in a buffer, and that
// buffer gets from the next piece just what completes the frame, so almost no byte is copied.
// Between frames a header is looked for with memchr on the 'd' of "dc", as the video check does.
#include "nvrmedia/frame_scanner.h"

#include <algorithm>
#include <cstring>

namespace nvrmedia {
namespace {

constexpr size_t kJunkStep = size_t{64} << 10;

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
    // Complete what waits with as few bytes as it needs, then scan the rest in place.
    while (!waiting_.empty() && !bytes.empty()) {
        const size_t take = std::min(stillNeeded(), bytes.size());
        waiting_.insert(waiting_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        scanWaiting(false);
    }
    if (bytes.empty()) return;
    const size_t done = scan(bytes, false);
    waiting_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(done), bytes.end());
}

void FrameScanner::hole(uint64_t count, const std::string& why) {
    cutBy_ = "is cut by unreadable bytes";
    scanWaiting(true);
    const uint64_t at = position();
    closeDamage(at);
    listener_.onDamage(DamagedPlace{at, count, 0, std::nullopt, why});
    bufferOffset_ = at + count;
}

void FrameScanner::finish() {
    cutBy_ = "is cut by the end of the payload";
    scanWaiting(true);
    closeDamage(position());
}

size_t FrameScanner::stillNeeded() const {
    // A header waits for the rest of its frame. Anything shorter waits for a header's bytes; junk
    // goes the same way, so a run of junk across pieces moves on in steps of kJunkStep, not of a
    // few bytes.
    const std::optional<FrameSpan> frame = decodeFrameHeader(waiting_);
    if (frame && frame->size() > waiting_.size()) return frame->size() - waiting_.size();
    return kJunkStep;
}

void FrameScanner::scanWaiting(bool final) {
    const size_t done = scan(waiting_, final);
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(done));
}

size_t FrameScanner::scan(std::span<const uint8_t> bytes, bool final) {
    size_t done = 0;
    while (done < bytes.size()) {
        const std::span<const uint8_t> rest = bytes.subspan(done);
        size_t step = 0;
        if (const std::optional<FrameSpan> frame = decodeFrameHeader(rest)) {
            if (rest.size() < frame->size() && !final) break;  // the rest of the frame is still to come
            step = takeFrame(*frame, rest);
        } else if (rest.size() < kFrameHeaderSize && !final) {
            break;
        } else if (const std::optional<size_t> next = nextCandidate(rest)) {
            step = *next;  // not a header here: skip to the next place one may start
        } else if (final) {
            step = rest.size();
        } else if (rest.size() > 3) {
            step = rest.size() - 3;  // the last three bytes may begin a header whose "dc" is still to come
        } else {
            break;
        }
        done += step;
        bufferOffset_ += step;
    }
    return done;
}

size_t FrameScanner::takeFrame(const FrameSpan& header, std::span<const uint8_t> bytes) {
    FrameSpan frame = header;
    const size_t skippedEnd = std::min<size_t>(bytes.size(), kFrameHeaderSize + frame.skippedLength);
    decodeSkippedBytes(bytes.subspan(kFrameHeaderSize, skippedEnd - kFrameHeaderSize), frame.facts);
    if (bytes.size() < frame.size()) {
        markDamaged(frame, cutBy_);
        return 1;
    }
    const auto accessUnit = bytes.subspan(kFrameHeaderSize + frame.skippedLength, frame.payloadLength);
    if (accessUnitCheckByte(accessUnit) != frame.checkByte) {
        markDamaged(frame, "fails its check");
        return 1;
    }
    closeDamage(bufferOffset_);
    listener_.onFrame(ScannedFrame{bufferOffset_, frame, accessUnit});
    return frame.size();
}

// A frame that cannot be taken opens a damaged region (or lies inside the open one); the scan
// goes on at its next byte, since its length field may be what is damaged.
void FrameScanner::markDamaged(const FrameSpan& frame, const std::string& what) {
    if (openDamage_) return;
    openDamage_ = DamagedPlace{bufferOffset_, 0, frame.facts.channel, frame.facts.number,
                               frameName(frame.facts) + " " + what};
}

void FrameScanner::closeDamage(uint64_t endOffset) {
    if (!openDamage_) return;
    openDamage_->length = endOffset - openDamage_->streamOffset;
    listener_.onDamage(*openDamage_);
    openDamage_.reset();
}

}  // namespace nvrmedia
