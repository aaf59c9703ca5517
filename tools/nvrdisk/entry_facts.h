// What `ls` shows of an entry besides its find record: its size and, for a recording's index
// file, the recording's times. Gathered for a whole listing at a cost that grows with the
// entries, not with connections: through the service every entry is asked about on one
// session, since each object of the client library would bring a connection of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "recording_summary.h"
#include "tqhdc.h"

namespace nvrdisk {

struct EntryFacts {
    int64_t size = -1;                          // -1: the entry does not open as a file
    std::optional<RecordingSummary> recording;  // index files that open as recordings: their times
};

class EntryInspector {
public:
    virtual ~EntryInspector() = default;
    virtual EntryFacts inspect(const TQHD_FIND_DATA& entry) = 0;
};

// Asks through the client library, one object per question: for a process that reads the
// drives itself, where the objects have no connection.
std::unique_ptr<EntryInspector> libraryInspector(TQHDC_HANDLE disk);
// Asks the service on one session of its own about the disk named by `rname`; null when the
// session cannot be made or the disk does not open on it.
std::unique_ptr<EntryInspector> serviceInspector(const std::string& rname);

}  // namespace nvrdisk
