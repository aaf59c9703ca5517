// Aligned requests go to the drive as they are, so its faults apply request for request; others
// are widened to the sectors they touch.
#include "unaligned_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace nvrtest {
namespace {

using platform::kSectorSize;

bool aligned(uint64_t offset, size_t count) { return offset % kSectorSize == 0 && count % kSectorSize == 0; }

// The whole sectors around [offset, offset + count).
struct SectorSpan {
    uint64_t start = 0;
    size_t bytes = 0;
};

SectorSpan widen(uint64_t offset, size_t count) {
    const uint64_t start = offset - offset % kSectorSize;
    const uint64_t end = offset + count;
    const uint64_t roundedEnd = end % kSectorSize == 0 ? end : end + (kSectorSize - end % kSectorSize);
    return {start, static_cast<size_t>(roundedEnd - start)};
}

}  // namespace

int64_t readAnyBytes(platform::Drive& drive, uint64_t offset, void* buffer, size_t count) {
    if (aligned(offset, count)) return drive.readAt(offset, buffer, count);
    const SectorSpan span = widen(offset, count);
    std::vector<uint8_t> sectors(span.bytes);
    const int64_t read = drive.readAt(span.start, sectors.data(), sectors.size());
    if (read < 0) return -1;
    const uint64_t skip = offset - span.start;
    if (static_cast<uint64_t>(read) <= skip) return 0;
    const size_t delivered = std::min<uint64_t>(count, static_cast<uint64_t>(read) - skip);
    std::memcpy(buffer, sectors.data() + skip, delivered);
    return static_cast<int64_t>(delivered);
}

int64_t writeAnyBytes(platform::Drive& drive, uint64_t offset, const void* buffer, size_t count) {
    if (aligned(offset, count)) return drive.writeAt(offset, buffer, count);
    const SectorSpan span = widen(offset, count);
    std::vector<uint8_t> sectors(span.bytes);
    const int64_t read = drive.readAt(span.start, sectors.data(), sectors.size());
    if (read < 0) return -1;
    if (static_cast<size_t>(read) < sectors.size()) {
        errno = ENOSPC;  // the write would pass the drive's end, which a drive never grows to
        return -1;
    }
    std::memcpy(sectors.data() + (offset - span.start), buffer, count);
    if (drive.writeAt(span.start, sectors.data(), sectors.size()) != static_cast<int64_t>(sectors.size())) return -1;
    return static_cast<int64_t>(count);
}

}  // namespace nvrtest
