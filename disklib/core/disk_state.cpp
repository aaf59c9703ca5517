/*
 * Implements the per-drive state. It opens a drive for reading, decides from its boot record
 * whether it is an NVR disk, and serves reads, the disk name and the drive length under the disk
 * lock. Probe and ProbeWith both store the disk info and drive number, then hand the open drive to
 * Judge, which either keeps it or closes it. Event registrations are copied under the lock and
 * delivered outside it. Retire joins the workers before it takes the lock to free the volumes and
 * the drive.
 */
#include "disk_state.h"

#include "nvr/byte_reader.h"
#include "platform/debug.h"
#include "platform/message_sink.h"

namespace drelmo {

namespace {

// Where ReadName finds the disk name: 32 bytes from offset 165 of the raw data area's first
// sector.
constexpr size_t kNameOffset = 165;
constexpr size_t kNameLength = 32;

// First asks for read and write sharing, then retries with read sharing alone; returns null when
// both opens fail.
std::unique_ptr<platform::Drive> openForReading(int number) {
    auto drive = platform::openDrive(number, platform::Access::Read, platform::kShareRead | platform::kShareWrite);
    if (!drive) drive = platform::openDrive(number, platform::Access::Read, platform::kShareRead);
    return drive;
}

}  // namespace

DiskState::DiskState() = default;

// Retiring here joins any running worker before the lock, the volumes and the drive are destroyed.
DiskState::~DiskState() { Retire(); }

bool DiskState::DriveOpen() {
    nvr::CAutoCri guard(lock_);
    return drive_ != nullptr;
}

void DiskState::CloseDrive() {
    nvr::CAutoCri guard(lock_);
    drive_.reset();
}

bool DiskState::ReopenForReading() {
    nvr::CAutoCri guard(lock_);
    // The old handle is closed before the new open, so on failure drive_ stays null rather than
    // keeping the old handle.
    drive_.reset();
    drive_ = openForReading(driveNumber_);
    return drive_ != nullptr;
}

// Integer division truncates, so a 1.5 MiB drive reports 1; no drive, or a length of zero or less,
// gives 0. Takes no lock itself; Judge calls it while holding the lock.
int32_t DiskState::ReadCapacityMiB() {
    const int64_t length = drive_ ? drive_->length() : -1;
    return length > 0 ? static_cast<int32_t>(length / 1024 / 1024) : 0;
}

int32_t DiskState::Probe(TQHD_DISK_INFO* info) {
    nvr::CAutoCri guard(lock_);
    // info_ and the drive number are stored only after the null test, and they stay stored even
    // when the open fails.
    if (info == nullptr) return TQHD_E_PARAM;
    info_ = *info;
    driveNumber_ = info->hdindex;
    drive_ = openForReading(driveNumber_);
    if (!drive_) return TQHD_E_NOTFOUND;
    return Judge(info);
}

int32_t DiskState::ProbeWith(std::unique_ptr<platform::Drive> drive, TQHD_DISK_INFO* info) {
    nvr::CAutoCri guard(lock_);
    if (info == nullptr || !drive) return TQHD_E_PARAM;
    info_ = *info;
    driveNumber_ = info->hdindex;
    drive_ = std::move(drive);
    return Judge(info);
}

// Reads the boot record and decides: the signature, or an ext2 superblock in the first partition.
int32_t DiskState::Judge(TQHD_DISK_INFO* info) {
    // Cleared first so that a short read leaves zeros, not the previous disk's bytes, for
    // decodeBootRecord.
    bootBytes_.fill(0);
    const bool bootRead = drive_->readAt(0, bootBytes_.data(), bootBytes_.size()) == kBootRecordSize;
    // The record is decoded and its scan limit kept even when the read came up short; bootRead
    // only gates the verdict below.
    boot_ = decodeBootRecord(bootBytes_);
    lDriver_ = entryScanLimit(boot_);
    if (bootRead && boot_.hasMarker) {
        if (boot_.hasSignature) return TQHD_OK;
        // Without the signature, an ext2 superblock in the first partition makes an NVR disk.
        std::vector<uint8_t> superblock;
        const nvr::Code code = readSuperblock(*drive_, boot_.entries[0].firstSector, superblock);
        if (code == TQHD_OK) {
            platform::debugOut("# test # 获取分区%d的超级块成功\n", 1);
            return TQHD_OK;
        }
        // On refusal the capacity is reported and the drive closed, so a rejected disk keeps no
        // handle.
        info->lSize = ReadCapacityMiB();
        drive_.reset();
        platform::debugOut("# test # 获取分区%d的超级块错误, 错误号码 = %d\n", 1, code);
        return code;
    }
    info->lSize = ReadCapacityMiB();
    drive_.reset();
    return TQHD_E_UNRECOGNISED;
}

int64_t DiskState::GetLength() {
    nvr::CAutoCri guard(lock_);
    return drive_ ? drive_->length() : -1;
}

std::string DiskState::ReadName() {
    nvr::CAutoCri guard(lock_);
    if (!drive_) return name_;
    std::array<uint8_t, platform::kSectorSize> sector{};
    // The raw data area starts at its entry's first sector; a short read of that sector keeps the
    // cached name.
    const uint64_t position = uint64_t{boot_.entries[kRawAreaEntry].firstSector} * platform::kSectorSize;
    if (drive_->readAt(position, sector.data(), sector.size()) != static_cast<int64_t>(sector.size())) return name_;
    nvr::ByteReader reader(sector);
    name_ = reader.text(kNameOffset, kNameLength);
    return name_;
}

int32_t DiskState::ReadAt(void* buffer, int32_t count, int64_t* position) {
    nvr::CAutoCri guard(lock_);
    // A null position, a negative offset or a negative count fails before the drive is touched.
    if (!drive_ || position == nullptr || *position < 0 || count < 0) return -1;
    const int64_t got = drive_->readAt(static_cast<uint64_t>(*position), buffer, static_cast<size_t>(count));
    if (got < 0) return -1;
    *position += got;
    return static_cast<int32_t>(got);
}

void DiskState::SetCallback(uint32_t userValue, TQHD_EVENT_CALLBACK callback) {
    nvr::CAutoCri guard(lock_);
    registrations_.userValue = userValue;
    registrations_.callback = callback;
}

void DiskState::SetWindow(uint32_t userValue, TQHD_HWND window, uint32_t messageId) {
    nvr::CAutoCri guard(lock_);
    registrations_.userValue = userValue;
    registrations_.window = window;
    registrations_.messageId = messageId;
}

void DiskState::Notify(TQHD_EVENT* event) {
    nvr::CAutoCri guard(lock_);
    // The copy is made under the lock, which is released before delivery. A receiver that calls
    // SetCallback or SetWindow therefore does not block, and delivery uses the registration seen
    // at entry.
    const Registrations current = registrations_;
    guard.Release();
    if (current.window != nullptr) {
        platform::sendMessage(current.window, current.messageId, current.userValue,
                              reinterpret_cast<intptr_t>(event));
    }
    if (current.callback != nullptr) current.callback(current.userValue, event);
}

void DiskState::RequestStop() {
    // Does not wait: each running worker sees the quit message through StopRequested, and the
    // caches are emptied for each worker signalled.
    if (copyWorker && copyWorker->started()) {
        copyWorker->postQuit();
        ClearInodeCaches();
    }
    if (formatWorker && formatWorker->started()) {
        formatWorker->postQuit();
        ClearInodeCaches();
    }
}

void DiskState::Retire() {
    // stopFlag is raised before the joins, and each worker is joined before its thread object is
    // freed. The lock is taken only after the joins, so a worker that needs the lock can still
    // finish.
    stopFlag = true;
    for (auto* worker : {&formatWorker, &copyWorker}) {
        if (*worker && (*worker)->started()) (*worker)->join();
        worker->reset();
    }
    nvr::CAutoCri guard(lock_);
    ReleaseVolumes();
    volumes_.clear();
    drive_.reset();
    // retired is set last, after the volumes and the drive are gone.
    retired = true;
}

int32_t StopRequested() {
    platform::Message message;
    // peekMessage removes one message, so any message other than quit is consumed and dropped.
    if (platform::peekMessage(message) && message.id == platform::kQuitMessage) return TQHD_E_STOPPED;
    return TQHD_OK;
}

}  // namespace drelmo
