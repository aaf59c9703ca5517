#include "skip_size.h"

#include <algorithm>

namespace rescue {

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;

uint64_t roundUpToSectors(uint64_t bytes, uint32_t sectorSize) {
    return (bytes + sectorSize - 1) / sectorSize * sectorSize;
}

}  // namespace

SkipSize::SkipSize(const RescueOptions& options, uint64_t driveSize) {
    uint32_t sector = std::max<uint32_t>(options.sectorSize, 1);
    initial_ = roundUpToSectors(options.skipSize, sector);
    uint64_t limit = options.maxSkipSize ? options.maxSkipSize : std::max(kGiB, driveSize / 100);
    limit_ = std::max(initial_, roundUpToSectors(limit, sector));
    next_ = initial_;
}

uint64_t SkipSize::afterFailure() {
    uint64_t skip = next_;
    next_ = std::min(limit_, next_ > limit_ / 2 ? limit_ : next_ * 2);
    return skip;
}

}  // namespace rescue
