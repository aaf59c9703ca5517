// Reading and positioning inside a file of a volume. Runs of physically consecutive blocks are read
// with one request straight into the caller's buffer; only partial first and last blocks go through
// a scratch block.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "block_map.h"
#include "platform/debug.h"
#include "volume.h"

namespace drelmo {

namespace {

void advance(FilePosition& position, uint64_t bytes, uint32_t blockSize) {
    const uint64_t total = uint64_t{position.offset} + bytes;
    position.block += static_cast<uint32_t>(total / blockSize);
    position.offset = static_cast<uint32_t>(total % blockSize);
}

// Blocks that continue `table.entries[index]` by +1 each (or holes that continue a hole), capped.
uint32_t runLength(const BlockTable& table, uint32_t index, uint32_t maxBlocks) {
    const uint32_t first = table.entries[index];
    uint32_t run = 1;
    while (run < maxBlocks && index + run < table.count) {
        const uint32_t next = table.entries[index + run];
        if (first == 0 ? next != 0 : next != first + run) break;
        ++run;
    }
    return run;
}

void debugReadFailure(const char* what, const FilePosition& position, nvr::Code code) {
    char line[160];
    std::snprintf(line, sizeof line, "# test # FileRead: %s failed at block %u offset %u (0x%08X)\n", what,
                  position.block, position.offset, static_cast<unsigned>(code));
    platform::debugOut(line);
}

struct ReadState {
    FilePosition& position;
    uint8_t* buffer;
    uint32_t count;
    uint32_t delivered = 0;
};

// Reads one block into the scratch block and copies the wanted part of it; false when the drive
// delivered less than that part.
bool readPartialBlock(const Volume& volume, platform::Drive& drive, uint32_t physical, uint32_t wanted,
                      std::vector<uint8_t>& scratch, ReadState& state) {
    const uint32_t bs = volume.blockSize();
    FilePosition& position = state.position;
    scratch.resize(bs);
    int64_t got = bs;
    if (physical == 0) std::fill(scratch.begin(), scratch.end(), 0);
    else got = volume.readBytes(drive, uint64_t{physical} * bs, scratch.data(), bs);
    const uint32_t want = std::min(bs - position.offset, wanted);
    const int64_t readable = std::max<int64_t>(0, got - position.offset);
    const uint32_t take = static_cast<uint32_t>(std::min<int64_t>(want, readable));
    std::memcpy(state.buffer + state.delivered, scratch.data() + position.offset, take);
    state.delivered += take;
    advance(position, take, bs);
    if (take == want) return true;
    debugReadFailure("drive read", position, TQHD_E_READ);
    return false;
}

}  // namespace

// A read that fails before it delivers a byte returns -1, so that 0 always means the end of the
// file; one that fails later returns the bytes before the bad block, and the next call, which
// starts at that block, fails.
int32_t Volume::fileRead(platform::Drive& drive, const Inode& inode, FilePosition& position, BlockMap& map,
                         uint8_t* buffer, uint32_t count) {
    const uint32_t bs = blockSize_;
    if (bs == 0) return -1;
    const uint64_t current = uint64_t{position.block} * bs + position.offset;
    if (current >= inode.size) return 0;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, inode.size - current));
    if (position.offset == bs) advance(position, 0, bs);

    std::vector<uint8_t> scratch;
    ReadState state{position, buffer, count};
    uint32_t longestRun = UINT32_MAX;
    bool failed = false;
    while (state.delivered < state.count && !failed) {
        auto table = map.tableFor(*this, drive, inode, position.block);
        if (!table) {
            debugReadFailure("block map", position, table.code());
            break;
        }
        const uint32_t index = static_cast<uint32_t>(position.block - table->firstLogical);
        const uint32_t physical = table->entries[index];
        if (physical != 0 && !blockInRange(physical)) {
            debugReadFailure("block number outside the volume", position, TQHD_E_SEEK);
            break;
        }
        const uint32_t wanted = state.count - state.delivered;
        if (position.offset > 0 || wanted < bs) {
            failed = !readPartialBlock(*this, drive, physical, wanted, scratch, state);
            continue;
        }
        const uint32_t run = runLength(*table, index, std::min(wanted / bs, longestRun));
        const uint64_t bytes = uint64_t{run} * bs;
        int64_t got = static_cast<int64_t>(bytes);
        if (physical == 0) std::memset(buffer + state.delivered, 0, bytes);
        else got = readBytes(drive, uint64_t{physical} * bs, buffer + state.delivered, bytes);
        if (got < 0 && run > 1) {
            longestRun = 1;  // deliver the good blocks before the bad one, one block at a time
            continue;
        }
        if (got > 0) {
            state.delivered += static_cast<uint32_t>(got);
            advance(position, static_cast<uint64_t>(got), bs);
        }
        failed = got < static_cast<int64_t>(bytes);
        if (failed) debugReadFailure("drive read", position, TQHD_E_READ);
    }
    if (state.delivered == 0 && state.count > 0) return -1;
    return static_cast<int32_t>(state.delivered);
}

nvr::Code Volume::fileSeek(const Inode& inode, FilePosition& position, int32_t offset, int32_t origin) const {
    const uint32_t bs = blockSize_;
    if (bs == 0) return TQHD_E_PARAM;
    // Sizes compare as signed 32-bit numbers from the start and the end, so a file of 2 GiB or more
    // can be positioned only relative to the current position.
    const int64_t signedSize = static_cast<int32_t>(inode.size);
    const int64_t current = int64_t{position.block} * bs + position.offset;
    const int64_t delta = offset;
    int64_t target = -1;
    if (origin == 0) {
        if (delta >= 0 && delta <= signedSize) target = delta;
    } else if (origin == 1) {
        const int64_t rest = int64_t{inode.size} - current;
        if ((delta > 0 && delta <= rest) || (delta <= 0 && -delta <= current)) target = current + delta;
    } else if (origin == 2) {
        if (delta <= 0 && -delta <= signedSize) target = signedSize + delta;
    }
    if (target < 0) return TQHD_E_PARAM;
    position.block = static_cast<uint32_t>(target / bs);
    position.offset = static_cast<uint32_t>(target % bs);
    return TQHD_OK;
}

}  // namespace drelmo
