// The sweep over a disk's raw data area: reads the planned batches in disk order and hands each
// unit's bytes to its recording in stream order.
//
// Memory is bounded: a unit that arrives before its recording needs it waits in memory while the
// units waiting stay within a budget (256 MiB by default); a unit beyond the budget is left for a
// later pass that reads, again in disk order, only the units still wanted. The unit a recording
// needs next never waits, so every pass delivers at least one unit of every recording still
// unfinished. Besides the budget, the sweep holds one batch (4 MiB).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "sweep_plan.h"

namespace nvrdisk {

// Receives one recording's payload in stream order; RecordingExport sits behind it.
class SweepConsumer {
public:
    virtual ~SweepConsumer() = default;
    virtual void payload(std::span<const uint8_t> bytes) = 0;
    virtual void hole(uint64_t count, const std::string& why) = 0;
};

// Reads data units of the raw area; false when the request fails.
class UnitSource {
public:
    virtual ~UnitSource() = default;
    virtual bool readUnits(uint32_t firstUnit, uint32_t count, uint8_t* destination) = 0;
};

struct SweepRecording {
    uint64_t payloadLength = 0;   // P
    std::vector<uint32_t> units;  // the data unit of each logical unit
    SweepConsumer* consumer = nullptr;
};

struct SweepSettings {
    BatchLimits limits;
    uint64_t budgetBytes = uint64_t{256} << 20;
    // Data units [0, dataUnitCount) lie inside the raw area; later ones are holes, as the library
    // fails them.
    uint64_t dataUnitCount = 0;
};

struct SweepFigures {
    int passes = 0;
    uint64_t requests = 0;       // batch requests, plus unit requests after a failed batch
    uint64_t unitsRead = 0;      // including units read through between wanted ones
    uint64_t unreadableUnits = 0;
    uint64_t unitsOutsideArea = 0;  // named by index files, outside the raw area
    uint64_t peakWaitingBytes = 0;
};

class UnitSweep {
public:
    UnitSweep(std::vector<SweepRecording> recordings, UnitSource& source, SweepSettings settings);
    // Delivers every recording's payload (bytes or holes) to the end. Consumer exceptions pass.
    SweepFigures run();

private:
    struct Hole {
        std::string why;
    };
    using Waiting = std::variant<std::vector<uint8_t>, Hole>;

    std::vector<WantedUnit> initialWants();
    void runPass(const SweepPlan& plan, std::vector<WantedUnit>& deferred);
    void readFailedBatch(const SweepPlan& plan, const SweepBatch& batch, std::vector<WantedUnit>& deferred);
    void offer(const WantedUnit& unit, const uint8_t* bytes, std::vector<WantedUnit>& deferred);
    void markHole(const WantedUnit& unit, std::string why);
    void deliver(uint32_t recording, const uint8_t* bytes);
    void drain(uint32_t recording);
    uint32_t servedBytes(uint32_t recording, uint32_t logicalUnit) const;

    std::vector<SweepRecording> recordings_;
    UnitSource& source_;
    SweepSettings settings_;
    std::vector<uint32_t> next_;                             // next logical unit per recording
    std::vector<std::map<uint32_t, Waiting>> waiting_;       // arrived early, per recording
    uint64_t waitingBytes_ = 0;
    std::vector<uint8_t> batch_;
    std::vector<uint8_t> scratch_;
    SweepFigures figures_;
};

}  // namespace nvrdisk
