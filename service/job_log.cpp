/*
 * Keeps a log of format and copy jobs in the system log. tagFor gives each disk a small tag number
 * that stays the same, and watch registers EventRelay on the disk with that tag. started records
 * the job under the disk's tag, and observe logs how the job ended when a done event comes in with
 * that tag. The tag table and the running-job table share one mutex.
 */
#include "job_log.h"

#include <cstdio>

#include "platform/service_host.h"
#include "subscribers.h"

namespace halvex {

JobLog& JobLog::instance() {
    static JobLog* const log = new JobLog;  // never destroyed: workers may report late
    return *log;
}

uint32_t JobLog::tagFor(TQHD_HANDLE disk) {
    if (disk == nullptr) return 0;
    std::lock_guard lock(mutex_);
    // emplace leaves an existing tag as it is, and a new disk gets size+1: the first disk gets 1,
    // the second 2. Tags are never erased, so no two disks share one, and 0 stays free for a null
    // disk.
    const auto [entry, added] = tags_.emplace(disk, static_cast<uint32_t>(tags_.size() + 1));
    return entry->second;
}

void JobLog::watch(TQHD_HANDLE disk) {
    if (disk != nullptr) (void)TQHD_RegistIntCallBack(disk, tagFor(disk), EventRelay);
}

void JobLog::started(TQHD_HANDLE disk, const std::string& what, const std::string& who, int32_t code) {
    if (code != TQHD_OK) {
        platform::systemLog("halvex", what + " for " + who + ": not started, " + outcomeText(code));
        return;
    }
    const uint32_t tag = tagFor(disk);
    {
        std::lock_guard lock(mutex_);
        // A second job started on the same disk replaces the first one's record, so only the later
        // job is logged when a done event arrives.
        running_[tag] = {what, who};
    }
    platform::systemLog("halvex", what + " for " + who + ": started");
}

void JobLog::observe(uint32_t tag, const TQHD_EVENT& event) {
    // Only copy-done and format-done events end a job; every other event leaves the record in
    // place.
    if (event.lCode != TQHD_EVENT_COPY_DONE && event.lCode != TQHD_EVENT_FORMAT_DONE) return;
    Job job;
    {
        std::lock_guard lock(mutex_);
        const auto found = running_.find(tag);
        if (found == running_.end()) return;
        // The record is moved out and erased under the lock, and the log line is written after the
        // lock is released. A repeated done event for the same tag finds nothing, so each job's
        // outcome is logged once.
        job = std::move(found->second);
        running_.erase(found);
    }
    platform::systemLog("halvex", job.what + " for " + job.who + ": " + outcomeText(event.lValue));
}

std::string outcomeText(int32_t code) {
    if (code == TQHD_OK) return "done";
    if (code == TQHD_E_STOPPED) return "stopped";
    // The text is 32 bytes and the result is always 20 characters plus the terminator; for
    // example, code -5 prints as "failed (0xFFFFFFFB)".
    char text[32];
    std::snprintf(text, sizeof text, "failed (0x%08X)", static_cast<unsigned>(code));
    return text;
}

}  // namespace halvex
