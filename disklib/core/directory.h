// The directory object (kind 2): lists the entries of one ext2 directory as a chain of find records.
#pragma once

#include "disk_binding.h"
#include "ext2/directory_entry.h"
#include "ext2/inode.h"
#include "find_record_store.h"
#include "root_class.h"
#include "volume.h"

namespace drelmo {

class CTQDirectory final : public CTQRootClass {
public:
    CTQDirectory() : CTQRootClass(kKindDirectory) {}

    bool IsValid() const override { return Kind() == kKindDirectory; }
    // Binds to the directory named by `from` (its volume and inode), or to the root of `volume`.
    int32_t OpenFind(CTQHardDisk* disk, const TQHD_FIND_DATA* from, int32_t volume) override;
    // Fills *first with the first visible entry and chains the rest; built once, then repeated.
    // TQHD_OK with the entries before a corrupt one (which ends the walk), TQHD_E_BADFS when the
    // walk ended on corruption before any visible entry, TQHD_E_NOTFOUND for none at all.
    int32_t GetFindList(TQHD_FIND_DATA* first) override;
    void SetOwnerName(const char* name) override { binding_.SetOwnerName(name); }

    CTQHardDisk* Disk() const;

private:
    int32_t BuildList(TQHD_FIND_DATA* first);
    // Decodes and checks the entry at `cursor`; false (with a debug line) when the walk must stop.
    bool InodeOnVolume(const DirectoryEntry& entry, uint64_t cursor) const;
    bool ReadEntry(std::span<const uint8_t> content, uint64_t cursor, DirectoryEntry& entry) const;
    TQHD_FIND_DATA* NextRecord(TQHD_FIND_DATA* filled);

    DiskBinding binding_;
    TQHD_FIND_DATA identity_{};
    Inode inode_;
    DirectoryContent content_;
    uint32_t blockSize_ = 0;
    uint32_t inodeCount_ = 0;
    bool listed_ = false;
    int32_t listResult_ = TQHD_E_NOTFOUND;
    TQHD_FIND_DATA storedFirst_{};
    FindRecordStore records_;  // the records after the first, at fixed addresses
};

}  // namespace drelmo
