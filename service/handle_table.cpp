// Handle numbers: one shared number per disk, session-owned numbers for everything else.
#include "handle_table.h"

namespace halvex {

// The caller must hold mutex_. Number 0 is skipped because add and resolve use 0 to mean no
// handle.
uint32_t HandleTable::freeNumber() {
    // Numbers count up and skip 0 and numbers still in use when they wrap.
    for (;;) {
        const uint32_t number = next_++;
        if (number != 0 && entries_.find(number) == entries_.end()) return number;
    }
}

uint32_t HandleTable::add(TQHD_HANDLE handle, HandleKind kind, SessionId session) {
    // A null handle gets 0 and takes no entry.
    if (handle == nullptr) return 0;
    std::lock_guard lock(mutex_);
    if (kind == HandleKind::Disk) {
        const auto known = diskNumbers_.find(handle);
        // A disk handle always gets the number it already has, so every session sees the same
        // number for it. That number is stored with owner 0.
        if (known != diskNumbers_.end()) return known->second;
        const uint32_t number = freeNumber();
        entries_[number] = {handle, kind, 0};
        diskNumbers_[handle] = number;
        return number;
    }
    const uint32_t number = freeNumber();
    entries_[number] = {handle, kind, session};
    return number;
}

const HandleTable::Entry* HandleTable::usable(uint32_t number, SessionId session) const {
    const auto found = entries_.find(number);
    if (found == entries_.end()) return nullptr;
    const Entry& entry = found->second;
    // Owner 0 marks a shared disk entry that every session may use. Any other entry may be used
    // only by the session that owns it.
    return entry.owner == 0 || entry.owner == session ? &entry : nullptr;
}

TQHD_HANDLE HandleTable::resolve(uint32_t number, SessionId session, HandleKind kind) {
    return resolveOf(number, session, kind);
}

TQHD_HANDLE HandleTable::resolveAny(uint32_t number, SessionId session) { return resolveOf(number, session, std::nullopt); }

TQHD_HANDLE HandleTable::resolveOf(uint32_t number, SessionId session, std::optional<HandleKind> kind) {
    Entry found;
    {
        std::lock_guard lock(mutex_);
        const Entry* entry = usable(number, session);
        if (entry == nullptr || (kind && entry->kind != *kind)) return nullptr;
        // The entry is copied out so that stillListed can ask the library about the disk with the
        // lock released.
        found = *entry;
    }
    return found.kind == HandleKind::Disk ? stillListed(number, found.handle) : found.handle;
}

// Asks the library outside the table's lock; a disk it no longer lists loses its number, so
// the number cannot reach whatever object takes the freed address later.
TQHD_HANDLE HandleTable::stillListed(uint32_t number, TQHD_HANDLE disk) {
    if (isListedDisk_(disk)) return disk;
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(number);
    // The check is made again under the lock, because another thread may have dropped this number,
    // or given it to another handle, since the first lock was released.
    if (found != entries_.end() && found->second.owner == 0 && found->second.handle == disk) {
        entries_.erase(found);
        diskNumbers_.erase(disk);
    }
    return nullptr;
}

TQHD_HANDLE HandleTable::take(uint32_t number, SessionId session) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(number);
    // Disk entries (owner 0) are never taken, so asking to close a disk number leaves it in the
    // table.
    if (found == entries_.end() || found->second.owner == 0 || found->second.owner != session) return nullptr;
    TQHD_HANDLE handle = found->second.handle;
    entries_.erase(found);
    return handle;
}

bool HandleTable::isDisk(uint32_t number) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(number);
    return found != entries_.end() && found->second.owner == 0;
}

std::vector<TQHD_HANDLE> HandleTable::takeAll(SessionId session) {
    std::lock_guard lock(mutex_);
    std::vector<TQHD_HANDLE> handles;
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        // Session 0 would match every disk entry, so it takes nothing.
        if (entry->second.owner == session && session != 0) {
            handles.push_back(entry->second.handle);
            entry = entries_.erase(entry);
        } else {
            ++entry;
        }
    }
    return handles;
}

size_t HandleTable::ownedCount() const {
    std::lock_guard lock(mutex_);
    // Each disk has exactly one entry in entries_ and one in diskNumbers_, and both are added and
    // erased together. So the difference counts the owned handles: 3 disks and 5 files gives 8 − 3
    // = 5.
    return entries_.size() - diskNumbers_.size();
}

}  // namespace halvex
