// Fuzzes the frame scanner with untrusted payload bytes fed in pieces, with holes between some of
// them. Whatever the bytes, frames and damaged places come in stream order without overlapping,
// every frame passes its check, and the scanner ends where the bytes and holes end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "nvrmedia/frame_scanner.h"

namespace {

class OrderChecker : public nvrmedia::FrameListener {
public:
    void onFrame(const nvrmedia::ScannedFrame& frame) override {
        expectFrom(frame.streamOffset);
        if (nvrmedia::accessUnitCheckByte(frame.accessUnit) != frame.frame.checkByte) std::abort();
        if (frame.accessUnit.size() != frame.frame.payloadLength) std::abort();
        end_ = frame.streamOffset + frame.frame.size();
    }
    void onDamage(const nvrmedia::DamagedPlace& place) override {
        expectFrom(place.streamOffset);
        end_ = place.streamOffset + place.length;
    }

private:
    void expectFrom(uint64_t offset) {
        if (offset < end_) std::abort();
    }
    uint64_t end_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t piece = 1 + data[0] % 97;
    const bool holes = data[1] & 1;
    data += 2;
    size -= 2;
    OrderChecker checker;
    nvrmedia::FrameScanner scanner(checker);
    uint64_t expected = 0;
    for (size_t at = 0; at < size; at += piece) {
        const size_t count = std::min(piece, size - at);
        scanner.feed({data + at, count});
        expected += count;
        if (holes && data[at] % 5 == 0) {
            scanner.hole(data[at], "unreadable");
            expected += data[at];
        }
    }
    scanner.finish();
    if (scanner.position() != expected) std::abort();
    return 0;
}
