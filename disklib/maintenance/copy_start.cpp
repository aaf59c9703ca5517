// Starting a copy: the refusals, opening both drives, and the worker thread.
#include <thread>

#include "copy_job.h"
#include "maintenance.h"
#include "platform/debug.h"
#include "platform/drive_usage.h"

namespace drelmo {

namespace {

// Up to four immediate tries with no wait between them; the first drive that opens is returned,
// and null only after all four fail.
constexpr int kTargetOpenAttempts = 4;
constexpr unsigned kShareAll = platform::kShareRead | platform::kShareWrite;

std::unique_ptr<platform::Drive> openTarget(int32_t number) {
    for (int attempt = 0; attempt < kTargetOpenAttempts; ++attempt) {
        if (auto drive = platform::openDrive(number, platform::Access::ReadWrite, kShareAll)) return drive;
    }
    return nullptr;
}

// The source is opened read-only first. A missing source gives TQHD_E_NOTFOUND, while a busy or
// unopenable target gives TQHD_E_INUSE, so the caller can tell which drive stopped the copy.
nvr::Result<CopyDrives> openCopyDrives(int32_t source, int32_t target) {
    CopyDrives drives;
    drives.sourceNumber = source;
    drives.targetNumber = target;
    drives.source = platform::openDrive(source, platform::Access::Read, kShareAll);
    if (!drives.source) return nvr::fail(TQHD_E_NOTFOUND);
    // Never write to a drive that holds a mounted file system, swap or the root file system.
    const platform::DriveUsage usage = platform::driveUsage(target);
    if (usage != platform::DriveUsage::Free) {
        platform::debugOut("## disk ## 目标盘%d %s\n", target, platform::driveUsageText(usage).c_str());
        return nvr::fail(TQHD_E_INUSE);
    }
    drives.target = openTarget(target);
    if (!drives.target) return nvr::fail(TQHD_E_INUSE);
    const int64_t sourceSize = drives.source->length();
    const int64_t targetSize = drives.target->length();
    // Checked before the casts below, which would turn a negative length into a huge unsigned
    // size.
    if (sourceSize < 0 || targetSize < 0) return nvr::fail(TQHD_E_SEEK);
    drives.sourceSize = static_cast<uint64_t>(sourceSize);
    drives.targetSize = static_cast<uint64_t>(targetSize);
    // A source larger than the target cannot be copied whole; refused before anything is written.
    if (drives.sourceSize > drives.targetSize || drives.targetSize < platform::kSectorSize) {
        return nvr::fail(TQHD_E_PARAM);
    }
    return drives;
}

}  // namespace

int32_t StartCopy(DiskState& disk, int32_t source, int32_t target,
                  const std::optional<platform::PeerIdentity>& requester, std::unique_ptr<platform::MessageThread>& spent) {
    // Only one copy per DiskState at a time, and this is checked before any drive is opened.
    if (disk.copying) return TQHD_E_BUSY;
    if (source == target) return TQHD_E_SAMEDISK;
    auto drives = openCopyDrives(source, target);
    if (!drives) return drives.code();
    drives->requester = requester;
    // The thread's lambda holds this shared pointer, so the job outlives StartCopy for as long as
    // the worker runs.
    auto job = std::make_shared<CopyJob>(disk, std::move(*drives));
    disk.copying = true;
    // The previous worker is handed to the caller through `spent` instead of being destroyed here.
    spent = std::move(disk.copyWorker);
    disk.copyWorker = std::make_unique<platform::MessageThread>();
    // If the thread does not start, `copying` is reset so the next StartCopy is not refused as
    // busy.
    if (!disk.copyWorker->start([job] { job->Run(); })) {
        disk.copying = false;
        return TQHD_E_THREAD;
    }
    return TQHD_OK;
}

}  // namespace drelmo
