/*
 * Resolves a file's logical block to the pointer table that holds its volume block number.
 * tableFor answers direct blocks straight from the inode. Otherwise it picks the indirect level
 * and walks down from the top pointer, one readPointers call per depth. readPointers keeps one
 * decoded pointer block per depth and rereads it only when a different block number is asked for.
 * followVolume drops that cache when the volume or its generation changes. The returned table
 * points into the cache, so it stays valid only until the next call.
 */
#include "block_map.h"

#include "nvr/byte_reader.h"
#include "volume.h"

namespace drelmo {

void BlockMap::followVolume(const Volume& volume) {
    if (volume_ == &volume && volumeGeneration_ == volume.generation()) return;
    volume_ = &volume;
    volumeGeneration_ = volume.generation();
    // Each pointer is a 4-byte little-endian block number, so a 1024-byte block holds 256 of them.
    perBlock_ = volume.blockSize() / 4;
    for (CachedBlock& level : levels_) level.valid = false;
}

nvr::Code BlockMap::readPointers(const Volume& volume, platform::Drive& drive, uint32_t blockNumber, int depth) {
    CachedBlock& cached = levels_[depth];
    // Reusing the block kept at this depth is what lets consecutive logical blocks cost no reads.
    if (cached.valid && cached.number == blockNumber) return TQHD_OK;
    cached.valid = false;
    cached.pointers.assign(perBlock_, 0);
    if (blockNumber == 0) {  // a hole: every block below it is a hole too
        cached.number = 0;
        cached.valid = true;
        return TQHD_OK;
    }
    if (!volume.blockInRange(blockNumber)) return TQHD_E_SEEK;
    scratch_.resize(volume.blockSize());
    const int64_t got = volume.readBytes(drive, uint64_t{blockNumber} * volume.blockSize(), scratch_.data(),
                                         scratch_.size());
    // A short read leaves cached.valid false, so the next request for this block tries the read
    // again.
    if (got != static_cast<int64_t>(scratch_.size())) return TQHD_E_READ;
    nvr::ByteReader reader(scratch_);
    for (uint32_t i = 0; i < perBlock_; ++i) cached.pointers[i] = reader.u32le(4 * uint64_t{i});
    cached.number = blockNumber;
    cached.valid = true;
    return TQHD_OK;
}

nvr::Result<BlockTable> BlockMap::tableFor(const Volume& volume, platform::Drive& drive, const Inode& inode,
                                           uint64_t logical) {
    if (logical < kDirectBlocks) return BlockTable{inode.block.data(), 0, kDirectBlocks};
    followVolume(volume);
    const uint64_t p = perBlock_;
    uint64_t index = logical - kDirectBlocks;
    int levels = 1;
    uint32_t top = inode.block[kSingleIndirect];
    // Example with p = 256: logical 273 gives index 261, which is at least 256, so index becomes 5
    // and the double-indirect tree is used.
    if (index >= p) {
        index -= p;
        levels = 2;
        top = inode.block[kDoubleIndirect];
        if (index >= p * p) {
            index -= p * p;
            levels = 3;
            top = inode.block[kTripleIndirect];
            if (index >= p * p * p) return nvr::fail(TQHD_E_SEEK);
        }
    }
    uint32_t block = top;
    // Continuing the example (levels 2): depth 0 picks pointers[5 / 256 = 0], index stays 5,
    // divisor becomes 1, and depth 1 is the leaf.
    uint64_t divisor = levels == 3 ? p * p : p;
    for (int depth = 0; depth < levels; ++depth) {
        if (nvr::Code code = readPointers(volume, drive, block, depth); code != TQHD_OK) return nvr::fail(code);
        if (depth == levels - 1) break;
        block = levels_[depth].pointers[index / divisor];
        index %= divisor;
        divisor /= p;
    }
    const CachedBlock& leaf = levels_[levels - 1];
    // index is now the position within the leaf, so logical - index is the logical block of
    // entries[0]; here 273 - 5 = 268.
    return BlockTable{leaf.pointers.data(), logical - index, perBlock_};
}

}  // namespace drelmo
