/*
 * Drives the sweep: initialWants lists each logical unit that serves stream bytes, and run keeps
 * planning a pass over the units still wanted until none remain. Each pass reads its batches in
 * disk order and offers every wanted unit to its recording. A unit its recording needs next is
 * delivered at once, and drain then hands over any consecutive units already waiting. An early
 * unit waits in waiting_ while waitingBytes_ stays within the budget; otherwise it is deferred to
 * the next pass. next_, waiting_ and waitingBytes_ persist across passes, and holes travel through
 * waiting_ like bytes.
 */
#include "unit_sweep.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "quarnel/recording_parts.h"

namespace nvrdisk {
namespace {

constexpr uint32_t kUnit = quarnel::parts::kUnitSize;

}  // namespace

// next_ starts every recording at logical unit 0; scratch_ holds one unit for the patched copy of
// unit 0.
UnitSweep::UnitSweep(std::vector<SweepRecording> recordings, UnitSource& source, SweepSettings settings)
    : recordings_(std::move(recordings)), source_(source), settings_(settings), next_(recordings_.size(), 0),
      waiting_(recordings_.size()), scratch_(kUnit) {}

uint32_t UnitSweep::servedBytes(uint32_t recording, uint32_t logicalUnit) const {
    return quarnel::parts::servedBytesOfUnit(recordings_[recording].payloadLength, logicalUnit);
}

// Every logical unit that carries stream bytes; units outside the raw area become holes at once.
std::vector<WantedUnit> UnitSweep::initialWants() {
    std::vector<WantedUnit> wanted;
    for (uint32_t recording = 0; recording < recordings_.size(); ++recording) {
        const std::vector<uint32_t>& units = recordings_[recording].units;
        // Stops at the first logical unit that serves no bytes, so unit entries past the payload's
        // end are never read; a recording naming no unit adds nothing.
        for (uint32_t logical = 0; logical < units.size() && servedBytes(recording, logical) > 0; ++logical) {
            // With the default dataUnitCount of 0 every unit becomes a hole; in the tests unit 500
            // with a count of 100 does.
            if (units[logical] < settings_.dataUnitCount) {
                wanted.push_back({units[logical], recording, logical});
                continue;
            }
            ++figures_.unitsOutsideArea;
            // The hole is recorded before any read and is handed over only when next_ reaches its
            // logical unit.
            markHole({units[logical], recording, logical},
                     "data unit " + std::to_string(units[logical]) + " lies outside the raw data area");
        }
    }
    return wanted;
}

SweepFigures UnitSweep::run() {
    std::vector<WantedUnit> remaining = initialWants();
    while (!remaining.empty()) {
        // A pass must leave fewer units deferred than it started with, or the loop would never
        // end.
        const size_t before = remaining.size();
        std::vector<WantedUnit> deferred;
        // planSweep sorts what remains by data unit; offer fills deferred with units that did not
        // fit the budget.
        runPass(planSweep(std::move(remaining), settings_.limits), deferred);
        ++figures_.passes;
        // Cannot happen: the unit each recording needs next is always delivered on arrival.
        if (deferred.size() >= before) throw std::logic_error("the sweep made no progress in a pass");
        remaining = std::move(deferred);
    }
    return figures_;
}

void UnitSweep::runPass(const SweepPlan& plan, std::vector<WantedUnit>& deferred) {
    for (const SweepBatch& batch : plan.batches) {
        // One batch buffer, resized per batch and reused, so memory beyond the budget is a single
        // batch.
        batch_.resize(size_t{batch.unitCount} * kUnit);
        ++figures_.requests;
        if (!source_.readUnits(batch.firstUnit, batch.unitCount, batch_.data())) {
            readFailedBatch(plan, batch, deferred);
            continue;
        }
        // Counts units read through in gaps as well as wanted ones.
        figures_.unitsRead += batch.unitCount;
        for (size_t index = batch.firstWanted; index < batch.endWanted; ++index) {
            const WantedUnit& unit = plan.wanted[index];
            // Offset of the unit inside the batch: a batch from unit 10 puts unit 14 at 4 × 65536
            // bytes.
            offer(unit, batch_.data() + size_t{unit.dataUnit - batch.firstUnit} * kUnit, deferred);
        }
    }
}

// A batch fails whole when one of its units is unreadable: each wanted unit is read alone to find
// which; the others are delivered as usual.
void UnitSweep::readFailedBatch(const SweepPlan& plan, const SweepBatch& batch, std::vector<WantedUnit>& deferred) {
    // plan.wanted is sorted by data unit, so entries naming the same unit are adjacent; the inner
    // loop consumes all of them after a single read.
    for (size_t index = batch.firstWanted; index < batch.endWanted;) {
        const uint32_t dataUnit = plan.wanted[index].dataUnit;
        ++figures_.requests;
        // batch_ is reused as the one-unit buffer; offer either delivers the bytes or copies them
        // before the next read.
        const bool read = source_.readUnits(dataUnit, 1, batch_.data());
        if (read) ++figures_.unitsRead;
        else ++figures_.unreadableUnits;
        for (; index < batch.endWanted && plan.wanted[index].dataUnit == dataUnit; ++index) {
            if (read) offer(plan.wanted[index], batch_.data(), deferred);
            else markHole(plan.wanted[index], "data unit " + std::to_string(dataUnit) + " cannot be read");
        }
    }
}

void UnitSweep::offer(const WantedUnit& unit, const uint8_t* bytes, std::vector<WantedUnit>& deferred) {
    // The needed unit bypasses the budget, which guarantees each pass makes progress.
    if (unit.logicalUnit == next_[unit.recording]) {
        deliver(unit.recording, bytes);
        drain(unit.recording);
        return;
    }
    const uint32_t count = servedBytes(unit.recording, unit.logicalUnit);
    // The budget counts served bytes, so a short last unit costs less than a full unit.
    if (waitingBytes_ + count > settings_.budgetBytes) {
        deferred.push_back(unit);
        return;
    }
    // Only the served bytes are copied; emplace leaves an entry already present for this logical
    // unit untouched.
    waiting_[unit.recording].emplace(unit.logicalUnit, std::vector<uint8_t>(bytes, bytes + count));
    waitingBytes_ += count;
    figures_.peakWaitingBytes = std::max(figures_.peakWaitingBytes, waitingBytes_);
}

// A hole costs no memory, so it always waits for its turn.
void UnitSweep::markHole(const WantedUnit& unit, std::string why) {
    // Holes never add to waitingBytes_; drain delivers this one immediately if it is the unit next
    // needed.
    waiting_[unit.recording].emplace(unit.logicalUnit, Hole{std::move(why)});
    drain(unit.recording);
}

// Hands the next logical unit's stream bytes over, with the length field written into unit 0.
void UnitSweep::deliver(uint32_t recording, const uint8_t* bytes) {
    const uint32_t logical = next_[recording];
    const uint32_t count = servedBytes(recording, logical);
    std::span<const uint8_t> served(bytes, count);
    // Unit 0 is copied into scratch_ and patched with the payload length, leaving the batch or
    // waiting buffer unchanged.
    if (logical == 0) {
        std::memcpy(scratch_.data(), bytes, count);
        quarnel::parts::patchLengthField(std::span<uint8_t>(scratch_.data(), count), 0,
                                         recordings_[recording].payloadLength);
        served = std::span<const uint8_t>(scratch_.data(), count);
    }
    ++next_[recording];
    recordings_[recording].consumer->payload(served);
}

void UnitSweep::drain(uint32_t recording) {
    auto& waiting = waiting_[recording];
    // Looks up next_ again after each hand-over, so a run of consecutive waiting units goes out in
    // one call and stops at the first gap.
    for (auto found = waiting.find(next_[recording]); found != waiting.end(); found = waiting.find(next_[recording])) {
        if (auto* bytes = std::get_if<std::vector<uint8_t>>(&found->second)) {
            deliver(recording, bytes->data());
            // The size equals the served count, because offer stored exactly that many bytes.
            waitingBytes_ -= bytes->size();
        } else {
            const uint32_t count = servedBytes(recording, next_[recording]);
            ++next_[recording];
            recordings_[recording].consumer->hole(count, std::get<Hole>(found->second).why);
        }
        // Erased only after delivery, because the bytes pointer points into this entry.
        waiting.erase(found);
    }
}

}  // namespace nvrdisk
