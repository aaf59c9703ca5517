// Everything a format reads and checks before it writes anything: that the byte ranges it will
// write lie apart inside the drive, and the plan of every ext2 volume.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "disk_state.h"
#include "ext2_format_plan.h"
#include "nvr/result.h"
#include "platform/drive.h"

namespace drelmo {

struct FormatPlan {
    uint64_t rawAreaBytes = 0;
    std::vector<std::optional<Ext2Plan>> ext2;  // one per volume; none for the raw data area
};

// The raw data area reaches to the next volume, or to the end of the drive on a two-volume disk.
uint64_t rawAreaBytes(const std::vector<VolumeRecord>& volumes, uint64_t driveBytes);

// Reads only. TQHD_E_UNRECOGNISED without the raw data area as volume 1, when a partition lies
// outside the drive, or when what the
// format would write for one volume reaches into another (the raw data area is written up to
// the next volume or the drive's end); the plan's refusal of an ext2 volume (TQHD_E_BADFS,
// TQHD_E_READ, TQHD_E_NOMEM); TQHD_E_READ when the drive's length is unknown.
nvr::Result<FormatPlan> planFormat(platform::Drive& drive, const std::vector<VolumeRecord>& volumes, int64_t driveLength);

}  // namespace drelmo
