// Exports for disk maintenance: whole-drive copy and formatting.
#include "../core/api_support.h"
#include "../maintenance/maintenance.h"
#include "rname.h"
#include "tqhd.h"
#include "tqhd_service.h"

using namespace drelmo;

namespace {

// Copies each owner's name and count, in the entry's order, for the busy list.
std::vector<OwnerCount> OwnersOf(const HardDiskEntry& entry) {
    std::vector<OwnerCount> owners;
    for (const OwnerEntry& owner : entry.owners) owners.push_back(OwnerCount{owner.name, owner.count});
    return owners;
}

// Looks the disk up and starts the format under the global lock; a worker thread of an earlier
// format is waited for only after the lock is released.
TQHD_HANDLE StartFormatOn(HardDiskEntry* entry, int32_t* result, uint8_t force, char* text, int32_t textSize,
                          std::unique_ptr<platform::MessageThread>& spent) {
    // Each outcome reaches the caller through `result` only when a pointer was passed.
    auto setResult = [&](int32_t code) {
        if (result != nullptr) *result = code;
    };
    if (entry == nullptr) {
        setResult(TQHD_E_UNAVAILABLE);
        return nullptr;
    }
    // A disk with owners is refused unless `force` is nonzero, and the owners are then written
    // into `text` for the caller.
    if (!entry->owners.empty() && force == 0) {
        setResult(TQHD_E_INUSE);
        AppendBusyList(text, textSize, OwnersOf(*entry));
        return nullptr;
    }
    // The disk handle is returned whatever code StartFormat gives, so the code in `result` is what
    // tells whether the format began.
    setResult(StartFormat(*entry->disk->State(), spent));
    return entry->disk.get();
}

std::optional<platform::PeerIdentity> RequesterOf(const TQHD_REQUESTER* requester) {
    // Null gives no identity; a null group list leaves the groups empty and a null home becomes an
    // empty string.
    if (requester == nullptr) return std::nullopt;
    platform::PeerIdentity user;
    user.user = requester->uid;
    user.group = requester->gid;
    if (requester->groups != nullptr) user.groups.assign(requester->groups, requester->groups + requester->groupCount);
    user.home = requester->home != nullptr ? requester->home : "";
    return user;
}

TQHD_HANDLE StartDiskCopy(int32_t source, int32_t target, int32_t* result,
                          const std::optional<platform::PeerIdentity>& requester) {
    // Declared outside the lambda so that it outlives the global lock guard: whatever StartCopy
    // hands over here is destroyed only after the lock is released.
    std::unique_ptr<platform::MessageThread> spent;
    return Guarded<TQHD_HANDLE>(nullptr, [&]() -> TQHD_HANDLE {
        // Zero for either drive returns null without touching `result`.
        if (source == 0 || target == 0) return nullptr;
        WaitReady();
        nvr::CAutoCri guard(GlobalLock());
        auto sourceMatch = TheInventory().FindDiskByRName(DrivePrefix(source).c_str());
        if (!sourceMatch) {
            if (result != nullptr) *result = TQHD_E_UNAVAILABLE;
            return nullptr;
        }
        HardDiskEntry* targetEntry = TheInventory().FindByDriveNumber(target);
        // The copy runs on the target's entry when the target is a listed disk, otherwise on the
        // source's; that entry's disk handle is returned, and `result` holds StartCopy's code.
        HardDiskEntry* runner = targetEntry != nullptr ? targetEntry : sourceMatch->entry;
        const int32_t started = StartCopy(*runner->disk->State(), source, target, requester, spent);
        if (result != nullptr) *result = started;
        return runner->disk.get();
    });
}

}  // namespace

extern "C" {

TQHD_HANDLE TQHD_DiskCopy(int32_t source, int32_t target, int32_t* result) {
    return StartDiskCopy(source, target, result, std::nullopt);
}

TQHD_HANDLE TQHD_DiskCopyFor(int32_t source, int32_t target, int32_t* result, const TQHD_REQUESTER* requester) {
    // The requester is converted inside its own Guarded call, because StartDiskCopy's guard covers
    // only what follows the conversion.
    return Guarded<TQHD_HANDLE>(nullptr, [&] { return StartDiskCopy(source, target, result, RequesterOf(requester)); });
}

TQHD_HANDLE TQHD_FormatHDDByFind(const TQHD_DISK_INFO* info, int32_t* result, uint8_t force, char* text,
                                 int32_t textSize) {
    // Lives outside the lambda, as in StartDiskCopy, so that an earlier format's thread is waited
    // for only after the lock is released.
    std::unique_ptr<platform::MessageThread> spent;
    return Guarded<TQHD_HANDLE>(nullptr, [&]() -> TQHD_HANDLE {
        WaitReady();
        nvr::CAutoCri guard(GlobalLock());
        // A null `info` or an unlisted drive number leaves the entry null, which StartFormatOn
        // reports as TQHD_E_UNAVAILABLE.
        HardDiskEntry* entry = info != nullptr ? TheInventory().FindByDriveNumber(info->hdindex) : nullptr;
        return StartFormatOn(entry, result, force, text, textSize, spent);
    });
}

TQHD_HANDLE TQHD_FormatHDDByRName(const char* rname, int32_t* result, uint8_t force, char* text, int32_t textSize) {
    std::unique_ptr<platform::MessageThread> spent;
    return Guarded<TQHD_HANDLE>(nullptr, [&]() -> TQHD_HANDLE {
        WaitReady();
        nvr::CAutoCri guard(GlobalLock());
        auto match = TheInventory().FindDiskByRName(rname);
        return StartFormatOn(match ? match->entry : nullptr, result, force, text, textSize, spent);
    });
}

}  // extern "C"
