// A drive that wraps another and fails, slows or counts its requests, so readers, copy passes and
// the fault-serving file system meet bad sectors without special hardware. Tests and fuzzers only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "drive_faults.h"
#include "platform/drive.h"

namespace nvrtest {

// What reached the faulty drive; each piece of a batch is a read request of its own. Shared, so a
// test can still read it after handing the drive away.
struct RequestCounts {
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> failedReads{0};  // refused by the faults (a wrapped drive's own failures not included)
    std::atomic<uint64_t> writes{0};
    std::atomic<uint64_t> failedWrites{0};
    std::atomic<uint64_t> flushes{0};
};

class FaultyDrive final : public platform::Drive {
public:
    FaultyDrive(std::unique_ptr<platform::Drive> inner, DriveFaults faults,
                std::shared_ptr<RequestCounts> counts = std::make_shared<RequestCounts>());

    int64_t readAt(uint64_t offset, void* buffer, size_t count) override;
    // Hands the wrapped drive the leading pieces that may be read as one batch, so a batching drive
    // still batches; the first piece the faults refuse ends the batch there.
    size_t readPieces(std::span<const platform::ReadPiece> pieces) override;
    int64_t writeAt(uint64_t offset, const void* buffer, size_t count) override;
    int64_t length() override;
    bool flush() override;

    const std::shared_ptr<RequestCounts>& counts() const { return counts_; }

private:
    // Counts one read request and tells whether the faults let it through.
    bool admitRead(uint64_t offset, size_t count);
    void waitReadDelay() const;

    std::unique_ptr<platform::Drive> inner_;
    DriveFaults faults_;
    std::shared_ptr<RequestCounts> counts_;
};

}  // namespace nvrtest
