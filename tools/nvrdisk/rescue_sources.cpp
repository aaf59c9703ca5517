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

ImageFile::~ImageFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool ImageFile::open(const std::string& path, uint64_t size, std::string& error) {
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat status {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) < size &&
        ::ftruncate(descriptor_, static_cast<off_t>(size)) != 0) {
        error = path + ": cannot make it " + std::to_string(size) + " bytes long: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ImageFile::write(uint64_t offset, const void* data, size_t count) {
    if (offset == hashed_) {
        hash_.update({static_cast<const uint8_t*>(data), count});
        hashed_ += count;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const ssize_t written = ::pwrite(descriptor_, bytes, count, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        offset += static_cast<uint64_t>(written);
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool ImageFile::flush() { return ::fdatasync(descriptor_) == 0; }

std::string ImageFile::digest(uint64_t size) {
    std::vector<uint8_t> buffer(4u << 20);
    while (hashed_ < size) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - hashed_));
        const ssize_t got = ::pread(descriptor_, buffer.data(), wanted, static_cast<off_t>(hashed_));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        hash_.update({buffer.data(), static_cast<size_t>(got)});
        hashed_ += static_cast<uint64_t>(got);
    }
    return hash_.finishHex();
}

}  // namespace nvrdisk
