// Walks the volumes through the client library and reads the raw area's description sector by
// sector through the whole-drive file object of "/N/", so it works directly and through the disk service.
#include "disk_recordings.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include "command_error.h"
#include "directory_listing.h"
#include "inventory.h"
#include "recording_summary.h"
#include "rname.h"

namespace nvrdisk {
namespace {

using quarnel::parts::kSectorSize;
using quarnel::parts::kUnitSize;

// A damaged volume may link directories in a circle or nest them without end.
constexpr int kDeepestDirectory = 64;
// An index file names at most 2^32 units of 32 bytes; anything larger is not one.
constexpr uint64_t kLargestIndexFile = uint64_t{1} << 31;
// The largest seek step of the 32-bit seek call, in whole sectors.
constexpr int64_t kLargestSeek = INT32_MAX / kSectorSize * kSectorSize;

struct Walk {
    std::vector<std::string> found;
    std::vector<std::string>& unlisted;
    std::set<std::pair<int32_t, uint32_t>> seen;  // (volume, inode) of directories walked
};

void walkDirectory(const std::string& rname, int depth, Walk& walk) {
    LibraryHandle directory(TQHDC_OpenFindFileByRName(rname.c_str()));
    std::vector<TQHD_FIND_DATA> entries;
    try {
        if (!directory) throw CommandError("cannot open");
        entries = readEntries(directory.get());
    } catch (const CommandError&) {
        walk.unlisted.push_back(rname);
        return;
    }
    for (const TQHD_FIND_DATA& entry : entries) {
        const std::string name(entry.szName, strnlen(entry.szName, sizeof entry.szName));
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
        if (entry.lType != TQHD_TYPE_DIRECTORY) {
            if (namesRecording(entry)) walk.found.push_back(rname + name);
            continue;
        }
        if (depth + 1 >= kDeepestDirectory || !walk.seen.insert({entry.lVolume, entry.lInode}).second) {
            walk.unlisted.push_back(rname + name + "/");
            continue;
        }
        walkDirectory(rname + name + "/", depth + 1, walk);
    }
}

}  // namespace

std::vector<std::string> findIndexFiles(TQHDC_HANDLE disk, int drive, std::vector<std::string>& unlisted) {
    Walk walk{{}, unlisted, {}};
    for (const TQHD_DRIVER_INFO& volume : readVolumes(disk)) {
        if (volume.lPartition == TQHD_RAW_PARTITION) continue;
        if (volume.lVolume == 5) {  // the library could not set the volume up: its files are out of reach
            unlisted.push_back(drivePrefix(drive) + " partition " + std::to_string(volume.lPartition));
            continue;
        }
        walkDirectory(drivePrefix(drive) + std::to_string(volume.lVolume) + "/", 0, walk);
    }
    std::sort(walk.found.begin(), walk.found.end());
    return walk.found;
}

IndexFile readIndexFile(const std::string& rname) {
    IndexFile index{rname, {}, {}};
    LibraryHandle file(TQHDC_OpenFileByRName(rname.c_str()));
    const int64_t length = file ? TQHDC_GetFileLength(file.get()) : -1;
    if (length < 0 || uint64_t(length) >= kLargestIndexFile) {
        index.failure = length < 0 ? "the index file does not open" : "the index file is too large to be one";
        return index;
    }
    index.bytes.resize(static_cast<size_t>(length));
    size_t done = 0;
    while (done < index.bytes.size()) {
        const int32_t piece = static_cast<int32_t>(std::min<size_t>(index.bytes.size() - done, 1 << 20));
        const int32_t got = TQHDC_ReadFile(file.get(), index.bytes.data() + done, piece);
        if (got <= 0) {
            index.failure = "the index file cannot be read at byte " + std::to_string(done) + " of " +
                            std::to_string(length);
            index.bytes.clear();
            return index;
        }
        done += static_cast<size_t>(got);
    }
    return index;
}

// The recording library's own parser decides, as it does when the library opens a recording from
// these bytes; the boot record and the RawSuperBlock, which such an open reads again for every
// recording (two seeks each on a hard disk), are read once for the disk by DriveUnitSource.
DiskRecording parseRecording(const IndexFile& file) {
    DiskRecording recording{file.rname, std::nullopt, file.failure};
    if (!file.failure.empty()) return recording;
    recording.index = quarnel::parts::parseRecordingIndex(file.bytes);
    if (!recording.index) recording.failure = "the index file is shorter than its 32-byte header";
    return recording;
}

// The disk object of TQHDC_OpenHardDiskByRName lists volumes but does not read; the file object
// of "/N/" is the whole drive read like a file, as `dump /N/` reads it.
DriveUnitSource::DriveUnitSource(int drive) : drive_(TQHDC_OpenFileByRName(drivePrefix(drive).c_str())) {
    const std::string name = "drive " + drivePrefix(drive);
    if (!drive_) throw CommandError(name + " is not a listed NVR disk (see nvrdisk list)", TQHD_E_PARAM);
    const int64_t length = TQHDC_GetFileLength(drive_.get());
    if (length < 0) throw CommandError("cannot learn the size of " + name, TQHD_E_READ);
    driveBytes_ = uint64_t(length);
    std::vector<uint8_t> sector(kSectorSize);
    if (!readAt(0, sector.data(), kSectorSize)) throw CommandError("cannot read the boot record of " + name, TQHD_E_READ);
    const auto area = quarnel::parts::rawAreaOfBootRecord(sector);
    if (!area) throw CommandError(name + " has no valid boot record", TQHD_E_BADFS);
    area_ = *area;
    for (const uint64_t position : quarnel::parts::superBlockPositions(area_)) {
        if (!readAt(position, sector.data(), kSectorSize)) continue;
        if (const auto dataStart = quarnel::parts::dataStartOfSuperBlock(sector)) {
            dataStart_ = *dataStart;
            return;
        }
    }
    throw CommandError(name + " has no readable RawSuperBlock in its raw data area", TQHD_E_BADFS);
}

uint64_t DriveUnitSource::dataUnitCount() const {
    const uint64_t units = area_.size / kUnitSize;
    return units > dataStart_ ? units - dataStart_ : 0;
}

bool DriveUnitSource::readUnits(uint32_t firstUnit, uint32_t count, uint8_t* destination) {
    const auto position = quarnel::parts::unitPosition(area_, dataStart_, firstUnit);
    if (!position || count == 0 || uint64_t{firstUnit} + count > dataUnitCount()) return false;
    return readAt(*position, destination, uint64_t{count} * kUnitSize);
}

// The handle's seek takes 32-bit offsets: a far position is reached in steps from the start.
bool DriveUnitSource::seekTo(uint64_t position) {
    if (TQHDC_SeekFile(drive_.get(), 0, 0) != TQHD_OK) return false;
    for (uint64_t done = 0; done < position;) {
        const int64_t step = std::min<int64_t>(int64_t(position - done), kLargestSeek);
        if (TQHDC_SeekFile(drive_.get(), static_cast<int32_t>(step), 1) != TQHD_OK) return false;
        done += uint64_t(step);
    }
    return true;
}

bool DriveUnitSource::readAt(uint64_t position, uint8_t* destination, uint64_t count) {
    if (position + count > driveBytes_ || !seekTo(position)) return false;
    uint64_t done = 0;
    while (done < count) {
        const int32_t piece = static_cast<int32_t>(std::min<uint64_t>(count - done, uint64_t{1} << 30));
        const int32_t got = TQHDC_ReadFile(drive_.get(), destination + done, piece);
        if (got <= 0) return false;
        done += uint64_t(got);
    }
    return true;
}

}  // namespace nvrdisk
