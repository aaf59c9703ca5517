// The fault-injecting drive: requests are checked against the fault plan before they reach the
// wrapped drive, so the wrapped drive never sees a refused request.
#include "faulty_drive.h"

#include <cerrno>
#include <thread>

namespace nvrtest {
namespace {

using platform::kSectorSize;

bool wholeSectors(uint64_t offset, size_t count) { return offset % kSectorSize == 0 && count % kSectorSize == 0; }

// True when the sector runs [firstA, firstA + countA) and [firstB, firstB + countB) share a sector;
// written without sums so that runs near the top of the 64-bit range cannot wrap.
bool sectorRunsOverlap(uint64_t firstA, uint64_t countA, uint64_t firstB, uint64_t countB) {
    if (countA == 0 || countB == 0) return false;
    return firstA <= firstB ? firstB - firstA < countA : firstA - firstB < countB;
}

int64_t failWithIo() {
    errno = EIO;
    return -1;
}

// True when a whole-sector request at `offset` of `count` bytes touches a sector of `ranges`.
bool requestTouches(const std::vector<SectorRange>& ranges, uint64_t offset, size_t count) {
    const uint64_t first = offset / kSectorSize;
    const uint64_t sectors = count / kSectorSize;
    for (const SectorRange& range : ranges) {
        if (sectorRunsOverlap(first, sectors, range.first, range.count)) return true;
    }
    return false;
}

}  // namespace

FaultyDrive::FaultyDrive(std::unique_ptr<platform::Drive> inner, DriveFaults faults,
                         std::shared_ptr<RequestCounts> counts)
    : inner_(std::move(inner)), faults_(std::move(faults)), counts_(std::move(counts)) {
    if (!counts_) counts_ = std::make_shared<RequestCounts>();
}

bool FaultyDrive::admitRead(uint64_t offset, size_t count) {
    const uint64_t number = ++counts_->reads;
    // A request that breaks the sector rule goes through, so the wrapped drive refuses it as it
    // would without faults.
    if (!wholeSectors(offset, count)) return true;
    const bool pastLimit = faults_.readsBeforeFailure && number > *faults_.readsBeforeFailure;
    if (pastLimit || requestTouches(faults_.failingReads, offset, count)) {
        ++counts_->failedReads;
        if (faults_.failDelay.count() > 0) std::this_thread::sleep_for(faults_.failDelay);
        return false;
    }
    return true;
}

void FaultyDrive::waitReadDelay() const {
    if (faults_.readDelay.count() > 0) std::this_thread::sleep_for(faults_.readDelay);
}

int64_t FaultyDrive::readAt(uint64_t offset, void* buffer, size_t count) {
    if (!admitRead(offset, count)) return failWithIo();
    waitReadDelay();
    return inner_->readAt(offset, buffer, count);
}

size_t FaultyDrive::readPieces(std::span<const platform::ReadPiece> pieces) {
    size_t admitted = 0;
    while (admitted < pieces.size() && admitRead(pieces[admitted].offset, pieces[admitted].count)) {
        waitReadDelay();
        ++admitted;
    }
    const size_t read = admitted == 0 ? 0 : inner_->readPieces(pieces.first(admitted));
    if (read == admitted && admitted < pieces.size()) errno = EIO;  // the batch ended at a refused piece
    return read;
}

int64_t FaultyDrive::writeAt(uint64_t offset, const void* buffer, size_t count) {
    ++counts_->writes;
    if (wholeSectors(offset, count) && requestTouches(faults_.failingWrites, offset, count)) {
        ++counts_->failedWrites;
        return failWithIo();
    }
    return inner_->writeAt(offset, buffer, count);
}

int64_t FaultyDrive::length() { return inner_->length(); }

bool FaultyDrive::flush() {
    ++counts_->flushes;
    return inner_->flush();
}

}  // namespace nvrtest
