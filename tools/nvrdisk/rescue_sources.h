// What `nvrdisk rescue` reads from and writes to: a drive opened whole through the client library
// (directly or through the disk service), and the image file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "rescue/rescue_engine.h"
#include "sha256.h"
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

// The image file: written only where bytes were read, so it stays sparse elsewhere. Its SHA-256
// is taken as the bytes go out while they arrive in order from the start (a clean drive's image
// needs no second reading); the rest is read back at the end. A byte once written is final: the
// rescue writes only what it read, and never twice.
class ImageFile final : public rescue::ImageSink {
public:
    ~ImageFile() override;
    // Opens or creates `path` and gives it `size` bytes (a hole where it had none). False with
    // `error` on failure.
    bool open(const std::string& path, uint64_t size, std::string& error);
    bool write(uint64_t offset, const void* data, size_t count) override;
    bool flush() override;
    // The SHA-256 of all `size` bytes of the image, holes as zeros; empty when it cannot be read.
    std::string digest(uint64_t size);

private:
    int descriptor_ = -1;
    Sha256 hash_;
    uint64_t hashed_ = 0;  // the bytes [0, hashed_) are in hash_
};

}  // namespace nvrdisk
