// A drive read whole as one long file through a read-only handle of its own, bound to no disk
// object (the same kind as the whole-disk file): a drive being rescued may be too damaged to be
// recognised as an NVR disk.
#pragma once

#include <memory>
#include <mutex>

#include "platform/drive.h"
#include "root_class.h"

namespace drelmo {

class CTQRawDriveFile final : public CTQRootClass {
public:
    explicit CTQRawDriveFile(std::unique_ptr<platform::Drive> drive)
        : CTQRootClass(kKindDiskFile), drive_(std::move(drive)) {}

    bool IsValid() const override { return Kind() == kKindDiskFile; }
    int64_t GetLength() override;
    // Whole sectors at sector positions only; bytes read, 0 at the end, -1 on failure.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, int32_t origin) override;

private:
    std::mutex lock_;
    std::unique_ptr<platform::Drive> drive_;
    int64_t length_ = -1;
    int64_t position_ = 0;
};

}  // namespace drelmo
