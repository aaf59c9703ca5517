// What a whole-disk export reads before the sweep, all through the client library: every ".nvr"
// index file on the disk's ext2 volumes, each parsed by the recording library's own parser, and
// the raw data area found from the boot record and the RawSuperBlock through the whole-drive
// handle. Also the unit source that reads the area through that handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library_handle.h"
#include "quarnel/recording_parts.h"
#include "unit_sweep.h"

namespace nvrdisk {

struct DiskRecording {
    std::string rname;
    std::optional<quarnel::parts::RecordingIndex> index;  // nullopt: `failure` says why
    std::string failure;
};

// Every file whose name ends in ".nvr" (any case) on the ext2 volumes of drive `drive`, by RName
// in name order. Directories that cannot be listed, and volumes the library could not set up, are
// named in `unlisted` (the walk goes on).
std::vector<std::string> findIndexFiles(TQHDC_HANDLE disk, int drive, std::vector<std::string>& unlisted);

// An index file's bytes as read through the client library; `failure` says why they are missing.
struct IndexFile {
    std::string rname;
    std::vector<uint8_t> bytes;
    std::string failure;
};
IndexFile readIndexFile(const std::string& rname);

// Parses the bytes read with the recording library's parser: a recording exactly when the library
// would open it from them on this disk.
DiskRecording parseRecording(const IndexFile& file);

// The whole drive read by data units. Throws CommandError when the boot record or every
// RawSuperBlock place is unreadable or invalid.
class DriveUnitSource : public UnitSource {
public:
    explicit DriveUnitSource(int drive);
    bool readUnits(uint32_t firstUnit, uint32_t count, uint8_t* destination) override;

    const quarnel::parts::RawArea& area() const { return area_; }
    uint32_t dataStart() const { return dataStart_; }
    // Data units that lie whole inside the area.
    uint64_t dataUnitCount() const;

private:
    bool readAt(uint64_t position, uint8_t* destination, uint64_t count);
    bool seekTo(uint64_t position);

    LibraryHandle drive_;
    uint64_t driveBytes_ = 0;
    quarnel::parts::RawArea area_;
    uint32_t dataStart_ = 0;
};

}  // namespace nvrdisk
