// The system log of copy and format jobs started through the service: who asked, which drives,
// and how each ended. Events carry no disk, so every event registration the service makes on a
// disk carries the disk's tag as its user value; a done event's tag names the job it ends.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "tqhd.h"

namespace halvex {

class JobLog {
public:
    // The one log of the process; it outlives every session and worker thread.
    static JobLog& instance();

    // The tag of `disk` (1 and up, the same for the disk's whole life in the service); 0 for none.
    uint32_t tagFor(TQHD_HANDLE disk);
    // Before a job starts on `disk`: registers the service's relay there, so the job's events
    // reach the service even when no client listens.
    void watch(TQHD_HANDLE disk);
    // The start request's answer: "started" and a running job for `code` 0, else the failure.
    void started(TQHD_HANDLE disk, const std::string& what, const std::string& who, int32_t code);
    // An event from the disk with `tag`; a done event logs its job's outcome and ends it.
    void observe(uint32_t tag, const TQHD_EVENT& event);

private:
    struct Job {
        std::string what;
        std::string who;
    };
    std::mutex mutex_;
    std::map<TQHD_HANDLE, uint32_t> tags_;
    std::map<uint32_t, Job> running_;
};

// "done", "stopped", or "failed (0x80020009)".
std::string outcomeText(int32_t code);

}  // namespace halvex
