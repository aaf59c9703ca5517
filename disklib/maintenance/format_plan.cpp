/*
 * Checks a format before it writes anything. The raw data area's reach is worked out first. Every
 * byte range the format would write is then checked to lie inside the drive and apart from every
 * other. Only after that is each ext2 volume planned from reads of the drive. The plan holds one
 * slot per volume in volume order, empty for the raw data area, so the format worker can look up a
 * volume's plan by its index.
 */
#include "format_plan.h"

#include <algorithm>
#include <new>

#include "boot_record.h"
#include "ext2_format.h"
#include "platform/debug.h"

namespace drelmo {

namespace {

struct ByteRange {
    uint64_t start = 0;
    uint64_t end = 0;
    // Half-open ranges: [0,10) and [10,20) touch but do not overlap, since 10 < 10 fails.
    bool overlaps(const ByteRange& other) const { return start < other.end && other.start < end; }
};

// The bytes a format may write for a volume: its partition, and for the raw data area also
// whatever the area reaches beyond it.
ByteRange writtenRange(const VolumeRecord& volume, uint64_t rawBytes) {
    const uint64_t start = uint64_t{volume.firstSector} * platform::kSectorSize;
    uint64_t end = start + uint64_t{volume.sectorCount} * platform::kSectorSize;
    // A raw area partition shorter than the gap to the next volume is still checked over its whole
    // reach.
    if (volume.entryIndex == kRawAreaEntry) end = std::max(end, start + rawBytes);
    return {start, end};
}

bool rangesApart(const std::vector<VolumeRecord>& volumes, uint64_t driveBytes, uint64_t rawBytes) {
    std::vector<ByteRange> ranges;
    for (const VolumeRecord& volume : volumes) ranges.push_back(writtenRange(volume, rawBytes));
    for (size_t index = 0; index < ranges.size(); ++index) {
        if (ranges[index].end > driveBytes) {
            platform::debugOut("## disk ## 格式化: 分区%d超出磁盘\n", volumes[index].entryIndex + 1);
            return false;
        }
        // Each pair is compared once, and the first fault found ends the whole check.
        for (size_t other = index + 1; other < ranges.size(); ++other) {
            if (!ranges[index].overlaps(ranges[other])) continue;
            platform::debugOut("## disk ## 格式化: 分区%d与分区%d重叠\n", volumes[index].entryIndex + 1,
                               volumes[other].entryIndex + 1);
            return false;
        }
    }
    return true;
}

}  // namespace

uint64_t rawAreaBytes(const std::vector<VolumeRecord>& volumes, uint64_t driveBytes) {
    const uint64_t start = uint64_t{volumes[kRawAreaEntry].firstSector} * platform::kSectorSize;
    // Example: a raw area at sector 2048 and volume 3 at sector 10240 give 8192 sectors' worth of
    // bytes, and a next volume at or before the start gives 0. The caller must make sure volumes
    // has more than kRawAreaEntry entries.
    const uint64_t end = volumes.size() == 4 ? uint64_t{volumes[2].firstSector} * platform::kSectorSize : driveBytes;
    return end > start ? end - start : 0;
}

nvr::Result<FormatPlan> planFormat(platform::Drive& drive, const std::vector<VolumeRecord>& volumes, int64_t driveLength) {
    // This guard comes first because rawAreaBytes indexes volumes[kRawAreaEntry] without checking
    // the size.
    if (volumes.size() <= kRawAreaEntry || volumes[kRawAreaEntry].entryIndex != kRawAreaEntry)
        return nvr::fail(TQHD_E_UNRECOGNISED);
    if (driveLength < 0) return nvr::fail(TQHD_E_READ);
    const uint64_t driveBytes = static_cast<uint64_t>(driveLength);
    FormatPlan plan;
    plan.rawAreaBytes = rawAreaBytes(volumes, driveBytes);
    if (!rangesApart(volumes, driveBytes, plan.rawAreaBytes)) return nvr::fail(TQHD_E_UNRECOGNISED);
    try {
        for (const VolumeRecord& volume : volumes) {
            // The slot is added before the raw area is skipped, so slot indices stay equal to
            // volume indices.
            plan.ext2.emplace_back();
            if (volume.entryIndex == kRawAreaEntry) continue;
            const uint64_t start = uint64_t{volume.firstSector} * platform::kSectorSize;
            auto ext2 = planExt2Volume(drive, start, uint64_t{volume.sectorCount} * platform::kSectorSize);
            if (!ext2) return nvr::fail(ext2.code());
            plan.ext2.back() = std::move(*ext2);
        }
    } catch (const std::bad_alloc&) {
        return nvr::fail(TQHD_E_NOMEM);
    }
    return plan;
}

}  // namespace drelmo
