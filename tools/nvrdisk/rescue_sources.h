// What `nvrdisk rescue` reads from: a drive opened whole through the client library (directly or
// through the disk service).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "rescue/rescue_engine.h"
#include "tqhdc.h"

namespace nvrdisk {

// Drive N read whole through the client library. Reads are positioned with relative seeks, since
// the library's seek takes a 32-bit offset.
class LibraryDriveSource final : public rescue::SectorSource {
public:
    // `present` tells, after a failed read, whether the drive is still there (a drive that went
    // away fails every read, which must not be taken for bad sectors).
    LibraryDriveSource(TQHDC_HANDLE file, uint64_t size, std::function<bool()> present)
        : file_(file), size_(size), present_(std::move(present)) {}
    uint64_t size() const override { return size_; }
    Outcome read(uint64_t offset, void* buffer, size_t count) override;

private:
    bool seekTo(uint64_t offset);
    Outcome failure() const;

    TQHDC_HANDLE file_;
    uint64_t size_;
    std::function<bool()> present_;
    int64_t position_ = 0;  // -1: unknown (after a failed seek)
};

}  // namespace nvrdisk
