/*
 * A drive and an image held in memory for the rescue tests. Each drive read advances the test's
 * clock and records its sectors with the watched map's phase and pass. Once the set count of reads
 * is reached, a read reports the drive gone; before that, it fails if any sector is bad or still
 * owes a failure, and otherwise copies the bytes. The image keeps one state per 512-byte unit: a
 * write marks a unit written, and a successful flush makes every written unit durable.
 */
#include "memory_drive.h"

#include <cstring>

#include <gtest/gtest.h>

namespace rescue::testing {

// Byte i is its sector × 7 + i mod 251 + 1, cut to a byte: byte 0 is 1, and byte 512, the first of
// sector 1, is 7 + 10 + 1 = 18.
MemoryDrive::MemoryDrive(uint64_t sectors, uint32_t sectorSize) : sectorSize(sectorSize), content(sectors * sectorSize) {
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<unsigned char>((i / sectorSize) * 7 + i % 251 + 1);
}

// The loop never stops early, so one failing read uses up a pending failure of every flaky sector
// in it, even after an earlier sector has already failed.
bool MemoryDrive::failsNow(uint64_t first, uint64_t count) {
    bool fails = false;
    for (uint64_t sector = first; sector < first + count; ++sector) {
        fails = fails || badSectors.count(sector);
        auto flaky = failingReads.find(sector);
        if (flaky != failingReads.end() && flaky->second > 0) {
            --flaky->second;
            fails = true;
        }
    }
    return fails;
}

SectorSource::Outcome MemoryDrive::read(uint64_t offset, void* buffer, size_t count) {
    EXPECT_EQ(offset % sectorSize, 0u) << "read off a sector boundary";
    EXPECT_EQ(count % sectorSize, 0u) << "read of part of a sector";
    EXPECT_GT(count, 0u);
    EXPECT_LE(offset + count, content.size()) << "read past the end";
    if (clock)
        clock->advance(readTime);
    ReadRecord record{offset / sectorSize, count / sectorSize, Outcome::Read, Phase::Copying, 0};
    if (statusOf) {
        record.phase = statusOf->phase;
        record.pass = statusOf->pass;
    }
    // The count is of earlier reads, so goneAfterReads 0 makes the first read gone; gone reads
    // copy nothing and add to no sector's count.
    if (goneAfterReads && reads.size() >= *goneAfterReads) {
        record.outcome = Outcome::Gone;
    } else {
        for (uint64_t sector = record.sector; sector < record.sector + record.sectors; ++sector)
            ++readsOfSector[sector];
        if (failsNow(record.sector, record.sectors))
            record.outcome = Outcome::Failed;
        else
            std::memcpy(buffer, content.data() + offset, count);
    }
    reads.push_back(record);
    return record.outcome;
}

bool MemoryImage::write(uint64_t offset, const void* data, size_t count) {
    // With failWritesAfter n, the first n writes succeed; later ones fail without being counted or
    // touching the bytes.
    if (failWritesAfter && writes >= *failWritesAfter)
        return false;
    ++writes;
    EXPECT_LE(offset + count, bytes.size());
    std::memcpy(bytes.data() + offset, data, count);
    setState(offset, count, Written);
    return true;
}

bool MemoryImage::flush() {
    if (failFlush)
        return false;
    ++flushes;
    for (auto& s : state)
        if (s == Written)
            s = Durable;
    return true;
}

void MemoryImage::setState(uint64_t position, uint64_t size, State to) {
    EXPECT_EQ(position % kUnit, 0u);
    // The loop runs from the unit holding position to the one holding the last byte: 700 bytes at
    // 0 cover units 0 and 1, since (700 + 511) / 512 is 2.
    for (uint64_t unit = position / kUnit; unit < (position + size + kUnit - 1) / kUnit; ++unit)
        state[unit] = to;
}

void MemoryImage::writtenBefore(uint64_t position, uint64_t size) {
    setState(position, size, Durable);
}

// A size of 0 covers no unit and counts as durable.
bool MemoryImage::durable(uint64_t position, uint64_t size) const {
    for (uint64_t unit = position / kUnit; unit < (position + size + kUnit - 1) / kUnit; ++unit)
        if (state[unit] != Durable)
            return false;
    return true;
}

}  // namespace rescue::testing
