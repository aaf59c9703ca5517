#include "disk_file.h"

#include "disk_state.h"
#include "seek_target.h"

namespace drelmo {

// A drive that went away has no length any more: like every call on it, this one fails.
int64_t CTQDiskFile::GetLength() {
    if (binding_.Detached()) return -1;
    if (length_ == 0) length_ = binding_.State()->GetLength();
    return length_;
}

int32_t CTQDiskFile::Read(void* buffer, int32_t count) {
    if (binding_.Detached()) return -1;
    DiskState* state = binding_.State();
    if (state->formatting) return -2;
    return state->ReadAt(buffer, count, &position_);
}

int32_t CTQDiskFile::Seek(int32_t offset, int32_t origin) {
    if (binding_.Detached()) return TQHD_E_NOTOPEN;
    if (binding_.State()->formatting) return TQHD_E_FORMATTING;
    const int64_t target = SeekTarget(position_, GetLength(), offset, origin);
    if (target < 0) return TQHD_E_PARAM;
    position_ = target;
    return TQHD_OK;
}

}  // namespace drelmo
