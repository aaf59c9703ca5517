// Maps a file's logical blocks to volume blocks through the direct and indirect tables, keeping
// the pointer blocks it read last so that consecutive blocks cost no extra reads. An open file
// keeps its map between reads, so small reads in the indirect ranges read each pointer block once.
#pragma once

#include <cstdint>
#include <vector>

#include "ext2/inode.h"
#include "nvr/result.h"
#include "platform/drive.h"

namespace drelmo {

class Volume;

// A run of entries of one block table (the 12 direct entries, or one pointer block).
struct BlockTable {
    const uint32_t* entries = nullptr;
    uint64_t firstLogical = 0;  // the logical block that entries[0] maps
    uint32_t count = 0;
};

class BlockMap {
public:
    // The table holding the entry of `logical` in `inode`'s tables on `volume`; TQHD_E_SEEK for a
    // pointer outside the volume or a block beyond the triple-indirect range, TQHD_E_READ when a
    // pointer block cannot be read. The table stays valid until the next call.
    nvr::Result<BlockTable> tableFor(const Volume& volume, platform::Drive& drive, const Inode& inode,
                                     uint64_t logical);

private:
    struct CachedBlock {
        uint32_t number = 0;
        bool valid = false;
        std::vector<uint32_t> pointers;
    };

    // Forgets the kept pointer blocks when they may no longer be what the volume holds.
    void followVolume(const Volume& volume);
    nvr::Code readPointers(const Volume& volume, platform::Drive& drive, uint32_t blockNumber, int depth);

    const Volume* volume_ = nullptr;
    uint64_t volumeGeneration_ = 0;
    uint32_t perBlock_ = 0;
    CachedBlock levels_[3];  // the pointer block read last at each depth (0 = top)
    std::vector<uint8_t> scratch_;
};

}  // namespace drelmo
