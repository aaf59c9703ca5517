/*
 * Sets the skips of the first copying pass from the options: sizes are capped at 2^60 bytes and
 * rounded up to whole sectors, and the limit is never below the first skip.
 */
#include "skip_size.h"

#include <algorithm>

namespace rescue {

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kEiB = uint64_t(1) << 60;  // no drive is larger; no sum with it overflows

uint64_t roundUpToSectors(uint64_t bytes, uint32_t sectorSize) {
    return (bytes + sectorSize - 1) / sectorSize * sectorSize;
}

}  // namespace

SkipSize::SkipSize(const RescueOptions& options, uint64_t driveSize) {
    uint32_t sector = std::max<uint32_t>(options.sectorSize, 1);
    initial_ = roundUpToSectors(std::min(options.skipSize, kEiB), sector);
    // With no maximum given, the limit is 1 % of the drive but at least 1 GiB: a
    // 500,000,000,000-byte drive gives 5,000,000,000.
    uint64_t limit = options.maxSkipSize ? std::min(options.maxSkipSize, kEiB) : std::max(kGiB, driveSize / 100);
    limit_ = std::max(initial_, roundUpToSectors(limit, sector));
    next_ = initial_;
}

uint64_t SkipSize::afterFailure() {
    uint64_t skip = next_;
    // Doubling stops at the limit without overflow: with limit 100 and next 60, next becomes 100,
    // not 120.
    next_ = std::min(limit_, next_ > limit_ / 2 ? limit_ : next_ * 2);
    return skip;
}

}  // namespace rescue
