// Reads one recording through its handle (directly or through the service) in large pieces and
// hands the bytes on in stream order, for `export` and `info`.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "library_handle.h"

namespace nvrdisk {

// Takes a recording's bytes: the payload with its holes, then (when asked for) the INDX table.
class PayloadConsumer {
public:
    virtual ~PayloadConsumer() = default;
    virtual void payload(std::span<const uint8_t> bytes) = 0;
    virtual void hole(uint64_t count, const std::string& why) = 0;
    virtual void table(std::span<const uint8_t> indx) {}
    // True when no more bytes are needed.
    virtual bool stopped() const { return false; }
};

struct OpenRecording {
    std::string rname;
    LibraryHandle handle;
    uint64_t streamLength = 0;
    uint64_t payloadLength = 0;  // 0 when unknown and not required
};

// Throws CommandError when the recording does not open, or when `needsPayloadLength` and the
// length is unknown (the stream's first unit cannot be read).
OpenRecording openRecording(const std::string& rname, bool needsPayloadLength);

struct ReadPlan {
    // Stop at the first piece that cannot be read (one hole to the end of the range) rather than
    // read it again unit by unit and go on behind each unreadable unit.
    bool stopsAtHoles = false;
    bool withTable = false;
};

// Reads the payload (and the table), with a progress bar on a terminal. Throws CommandError when
// the disk is being formatted.
void readRecording(OpenRecording& recording, PayloadConsumer& consumer, ReadPlan plan);

}  // namespace nvrdisk
