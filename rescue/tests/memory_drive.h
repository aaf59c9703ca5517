// A drive and an image in memory for the rescue tests: chosen sectors fail (always, or for the
// first few reads), the drive may go away, each read is recorded with the status line at that
// moment and advances a clock of the test's own instead of taking time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "rescue/rescue_engine.h"

namespace rescue::testing {

struct TestClock {
    std::chrono::steady_clock::time_point now{};
    void advance(std::chrono::milliseconds by) { now += by; }
};

struct ReadRecord {
    uint64_t sector = 0;   // first sector read
    uint64_t sectors = 0;  // sectors read
    SectorSource::Outcome outcome = SectorSource::Outcome::Read;
    Phase phase = Phase::Copying;
    int pass = 0;
};

class MemoryDrive : public SectorSource {
public:
    MemoryDrive(uint64_t sectors, uint32_t sectorSize = 512);

    uint64_t size() const override { return content.size(); }
    Outcome read(uint64_t offset, void* buffer, size_t count) override;

    const uint32_t sectorSize;
    std::vector<unsigned char> content;      // no two sectors alike
    std::set<uint64_t> badSectors;           // never read
    std::map<uint64_t, int> failingReads;    // sector -> reads of it that fail before it reads
    std::optional<size_t> goneAfterReads;    // the drive goes away after this many reads
    std::chrono::milliseconds readTime{0};   // added to `clock` by each read
    TestClock* clock = nullptr;
    const RescueMap* statusOf = nullptr;     // the map whose status line each record takes
    std::vector<ReadRecord> reads;
    std::map<uint64_t, int> readsOfSector;

private:
    bool failsNow(uint64_t first, uint64_t count);
};

class MemoryImage : public ImageSink {
public:
    explicit MemoryImage(uint64_t size) : bytes(size), state((size + kUnit - 1) / kUnit, Untouched) {}

    bool write(uint64_t offset, const void* data, size_t count) override;
    bool flush() override;
    // Every byte of the range was written and flushed.
    bool durable(uint64_t position, uint64_t size) const;
    // As if an earlier run had written and flushed the range.
    void writtenBefore(uint64_t position, uint64_t size);

    std::vector<unsigned char> bytes;
    std::optional<size_t> failWritesAfter;  // writes that succeed before all fail
    bool failFlush = false;
    size_t writes = 0;
    size_t flushes = 0;

private:
    enum State : unsigned char { Untouched, Written, Durable };
    static constexpr uint64_t kUnit = 512;  // the state is kept per sector: the image is written in sectors
    void setState(uint64_t position, uint64_t size, State to);
    std::vector<State> state;
};

}  // namespace rescue::testing
