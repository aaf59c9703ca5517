/*
 * Reads one drive's raw data area. readBootRecord sets place_, findSuperBlock then sets
 * superBlock_, and unit reads depend on both: their positions come from place_.start and
 * superBlock_.dataStart, and their bounds come from place_.size. A single unit is read through a
 * one-unit cache. Runs of units are handed to the drive as one batch of pieces, and keepInCache
 * can then put one of those units into the cache. cache_ and work_ are two unit-sized buffers, and
 * cachedUnit_ names the unit held in cache_, with -1 meaning none.
 */
#include "raw_device.h"

#include <algorithm>
#include <cstring>

#include "index_records.h"

namespace quarnel {

DriveOpener systemDriveOpener() {
    return [](int number, unsigned share) { return platform::openDrive(number, platform::Access::Read, share); };
}

RawDevice::RawDevice(DriveOpener opener) : opener_(std::move(opener)), cache_(kUnitSize), work_(kUnitSize) {}

bool RawDevice::openShared(int number) {
    // Sharing both read and write is tried first, then read sharing only; the result reflects
    // whichever open succeeded.
    drive_ = opener_(number, platform::kShareRead | platform::kShareWrite);
    if (!drive_) drive_ = opener_(number, platform::kShareRead);
    return isOpen();
}

bool RawDevice::openExclusiveOfWriters(int number) {
    drive_ = opener_(number, platform::kShareRead);
    return isOpen();
}

void RawDevice::close() {
    drive_.reset();
    // The cache is dropped with the drive, so a later open cannot serve a unit from the old one.
    cachedUnit_ = -1;
}

bool RawDevice::readBootRecord() {
    std::array<uint8_t, kBootRecordSize> sector{};
    // A short read counts as failure, and place_ then keeps its previous value.
    if (!drive_ || drive_->readAt(0, sector.data(), sector.size()) != static_cast<int64_t>(sector.size())) return false;
    const auto place = decodeBootRecord(sector);
    if (!place) return false;
    place_ = *place;
    return true;
}

bool RawDevice::readSuperBlockAt(uint64_t position) {
    std::array<uint8_t, platform::kSectorSize> sector{};
    // Callers must have checked drive_; findSuperBlock does so before calling this.
    if (drive_->readAt(position, sector.data(), sector.size()) != static_cast<int64_t>(sector.size())) return false;
    std::copy_n(sector.begin(), superBlockCopy_.size(), superBlockCopy_.begin());
    superBlock_ = decodeRawSuperBlock(superBlockCopy_);
    // superBlock_ is overwritten even when the magic is wrong, so after a failed search it holds
    // the last sector that was read.
    return superBlock_.magic == kRawSuperBlockMagic;
}

bool RawDevice::findSuperBlock() {
    if (!drive_) return false;
    // The first place whose sector reads whole and carries the magic wins. A failed read or a
    // wrong magic moves on to the next place.
    for (const uint64_t position : superBlockPlaces(place_))
        if (readSuperBlockAt(position)) return true;
    return false;
}

std::optional<uint64_t> RawDevice::unitPosition(uint32_t unit, uint32_t unitCount) const {
    const uint64_t first = uint64_t{superBlock_.dataStart} + unit;  // both 32-bit: no overflow in 64
    // The whole run must end inside the area, measured from the area's start. With D = 9 and a
    // 64-unit area, unit 54 with count 1 gives (63 + 1) * 65536, which fits; unit 55 does not.
    if ((first + unitCount) * kUnitSize > place_.size) return std::nullopt;
    return place_.start + first * kUnitSize;
}

const uint8_t* RawDevice::unitThroughCache(uint32_t unit) {
    // cachedUnit_ is signed 64-bit, so its -1 never matches any 32-bit unit number.
    if (cachedUnit_ == int64_t{unit}) return cache_.data();
    const auto position = unitPosition(unit, 1);
    // The read goes into work_ and is swapped in only on success, so a failed read leaves the
    // cached unit intact.
    if (!drive_ || !position || drive_->readAt(*position, work_.data(), kUnitSize) != int64_t{kUnitSize}) return nullptr;
    std::swap(cache_, work_);
    cachedUnit_ = unit;
    return cache_.data();
}

size_t RawDevice::readUnitRuns(std::span<const UnitRun> runs, uint8_t* destination) {
    std::vector<platform::ReadPiece> pieces;
    pieces.reserve(runs.size());
    for (const UnitRun& run : runs) {
        const auto position = unitPosition(run.unit, run.count);
        // Runs are gathered up to the first one that lies outside the area or is empty; the runs
        // before it are still read.
        if (!position || run.count == 0) break;
        const size_t bytes = size_t{run.count} * kUnitSize;
        pieces.push_back({*position, destination, bytes});
        destination += bytes;
    }
    // Returns 0 without touching the drive when there is no drive or no run was usable.
    return drive_ && !pieces.empty() ? drive_->readPieces(pieces) : 0;
}

// The caller must pass a full unit of kUnitSize bytes.
void RawDevice::keepInCache(uint32_t unit, const uint8_t* bytes) {
    std::memcpy(cache_.data(), bytes, kUnitSize);
    cachedUnit_ = unit;
}

}  // namespace quarnel
