// A drive whose unread ranges fail every read that touches them, as bad sectors do.
#include <algorithm>
#include <cerrno>

#include "drive_rules.h"
#include "platform/unread_ranges.h"

namespace platform {
namespace {

class UnreadRangesDrive final : public Drive {
public:
    UnreadRangesDrive(std::unique_ptr<Drive> inner, std::vector<ByteRange> unread)
        : inner_(std::move(inner)), unread_(std::move(unread)) {}

    int64_t readAt(uint64_t offset, void* buffer, size_t count) override {
        if (wholeSectors(offset, count) && touchesUnread(offset, count)) return failWithBadSector();
        return inner_->readAt(offset, buffer, count);
    }

    size_t readPieces(std::span<const ReadPiece> pieces) override {
        const auto blocked = std::find_if(pieces.begin(), pieces.end(), [this](const ReadPiece& piece) {
            return wholeSectors(piece.offset, piece.count) && touchesUnread(piece.offset, piece.count);
        });
        const size_t before = static_cast<size_t>(blocked - pieces.begin());
        const size_t whole = before == 0 ? 0 : inner_->readPieces(pieces.first(before));
        if (whole == before && blocked != pieces.end()) errno = EIO;
        return whole;
    }

    int64_t writeAt(uint64_t offset, const void* buffer, size_t count) override {
        return inner_->writeAt(offset, buffer, count);
    }
    int64_t length() override { return inner_->length(); }
    bool flush() override { return inner_->flush(); }

private:
    static int64_t failWithBadSector() {
        errno = EIO;
        return -1;
    }

    // Whether the bytes the request would deliver (up to the drive's end) hold an unread one.
    bool touchesUnread(uint64_t offset, size_t count) {
        const int64_t length = inner_->length();
        uint64_t available = UINT64_MAX - offset;
        if (length >= 0) available = offset < static_cast<uint64_t>(length) ? static_cast<uint64_t>(length) - offset : 0;
        const uint64_t end = offset + std::min<uint64_t>(count, available);
        if (end == offset) return false;
        // The first range that ends after `offset`: the ranges are sorted and apart, so their ends are too.
        const auto range = std::partition_point(unread_.begin(), unread_.end(), [offset](const ByteRange& unread) {
            return unread.offset + unread.length <= offset;
        });
        return range != unread_.end() && range->offset < end;
    }

    std::unique_ptr<Drive> inner_;
    std::vector<ByteRange> unread_;  // sorted, merged
};

}  // namespace

std::unique_ptr<Drive> withUnreadRanges(std::unique_ptr<Drive> drive, std::vector<ByteRange> unread) {
    if (!drive) return nullptr;
    return std::make_unique<UnreadRangesDrive>(std::move(drive), mergedRanges(std::move(unread)));
}

}  // namespace platform
