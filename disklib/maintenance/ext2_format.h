// Formats one ext2 volume in place: empty root and lost+found, fresh bitmaps, descriptors and
// superblocks in every group, its geometry kept.
#pragma once

#include <cstdint>
#include <functional>

#include "ext2_format_plan.h"
#include "nvr/result.h"
#include "platform/drive.h"

namespace drelmo {

struct FormatHooks {
    // Asked before each group: a code other than TQHD_OK ends the volume with it.
    std::function<int32_t()> interruption;
    // Receives the progress event values.
    std::function<void(int32_t)> progress;
};

// Reads and checks the volume that starts at drive byte `start` in a partition of
// `partitionBytes`, writing nothing: the plan, or TQHD_E_BADFS for a volume this formatter
// refuses, TQHD_E_READ, TQHD_E_NOMEM.
nvr::Result<Ext2Plan> planExt2Volume(platform::Drive& drive, uint64_t start, uint64_t partitionBytes);
// Formats the planned volume. TQHD_OK; TQHD_E_WRITE, TQHD_E_NOMEM; or the interruption's code.
int32_t formatExt2Volume(platform::Drive& drive, uint64_t start, const Ext2Plan& plan, uint32_t formatTime,
                         const FormatHooks& hooks);

}  // namespace drelmo
