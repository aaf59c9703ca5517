/*
 * Serves reads and seeks on a whole drive under one mutex, keeping its own byte position and
 * caching the drive length.
 */
#include "raw_drive_file.h"

#include "seek_target.h"

namespace drelmo {

int64_t CTQRawDriveFile::GetLength() {
    std::lock_guard guard(lock_);
    // A failed length is not cached, so the next call asks the drive again.
    if (length_ < 0) length_ = drive_->length();
    return length_;
}

int32_t CTQRawDriveFile::Read(void* buffer, int32_t count) {
    if (count < 0) return -1;
    std::lock_guard guard(lock_);
    const int64_t got = drive_->readAt(static_cast<uint64_t>(position_), buffer, static_cast<size_t>(count));
    if (got < 0) return -1;
    position_ += got;
    return static_cast<int32_t>(got);
}

int32_t CTQRawDriveFile::Seek(int32_t offset, int32_t origin) {
    // GetLength locks lock_ itself, so it runs before the guard; taking the non-recursive mutex
    // twice would deadlock.
    const int64_t length = GetLength();
    std::lock_guard guard(lock_);
    if (length < 0) return TQHD_E_SEEK;
    const int64_t target = SeekTarget(position_, length, offset, origin);
    if (target < 0) return TQHD_E_PARAM;
    position_ = target;
    return TQHD_OK;
}

}  // namespace drelmo
