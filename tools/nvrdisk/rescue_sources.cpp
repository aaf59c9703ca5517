#include "rescue_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace nvrdisk {
namespace {

// The longest relative seek: a multiple of the sector size inside the library's 32-bit offset.
constexpr int64_t kSeekStep = 0x40000000;

}  // namespace

bool LibraryDriveSource::seekTo(uint64_t offset) {
    if (position_ < 0) {
        if (TQHDC_SeekFile(file_, 0, 0) != TQHD_OK) return false;
        position_ = 0;
    }
    int64_t left = static_cast<int64_t>(offset) - position_;
    while (left != 0) {
        const int64_t step = std::clamp(left, -kSeekStep, kSeekStep);
        if (TQHDC_SeekFile(file_, static_cast<int32_t>(step), 1) != TQHD_OK) {
            position_ = -1;
            return false;
        }
        position_ += step;
        left -= step;
    }
    return true;
}

rescue::SectorSource::Outcome LibraryDriveSource::failure() const {
    return TQHDC_GetFileLength(file_) < 0 || (present_ && !present_()) ? Outcome::Gone : Outcome::Failed;
}

rescue::SectorSource::Outcome LibraryDriveSource::read(uint64_t offset, void* buffer, size_t count) {
    if (count > static_cast<size_t>(INT32_MAX) || !seekTo(offset)) return failure();
    const int32_t got = TQHDC_ReadFile(file_, buffer, static_cast<int32_t>(count));
    if (got == static_cast<int32_t>(count)) {
        position_ += got;
        return Outcome::Read;
    }
    position_ = -1;  // a failed read may have moved the position or not: found again next time
    return failure();
}

}  // namespace nvrdisk
