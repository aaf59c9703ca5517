// Starts the fault-serving file system (nvr_faulty_fs) for a test: the regular files of a backing
// directory appear at a fresh mount point, and reads and writes of the served files meet the faults
// of a plan, whichever program makes them.
#pragma once

#include <sys/types.h>

#include <string>

#include "disk_image_builder.h"
#include "fault_plan.h"

namespace nvrtest {

class FaultyMount {
public:
    // Mounts and waits until the file system answers. Throws std::runtime_error with the server's
    // output when it does not come up. The server ends with the thread that made the mount (it
    // is told to when its parent goes), so a test that dies leaves no mount behind.
    // With a `requestLog` path the server appends every read request to that file (request_log.h).
    explicit FaultyMount(std::string backingDirectory, const FaultPlan& plan = {}, std::string requestLog = {});
    // Unmounts (detached, so open handles do not hold it up) and ends the server.
    ~FaultyMount();
    FaultyMount(const FaultyMount&) = delete;
    FaultyMount& operator=(const FaultyMount&) = delete;

    const std::string& mountPoint() const { return mountPoint_; }
    // Where the backing file `name` is served.
    std::string servedPath(const std::string& name) const { return mountPoint_ + "/" + name; }
    // Replaces the faults of the served file `name`; handles opened afterwards take them, open
    // ones keep theirs.
    void setFaults(const std::string& name, const DriveFaults& faults);
    // What the server printed so far (its complaints about plans, for failure messages).
    std::string serverOutput() const;

private:
    void writePlan() const;
    void start();
    void waitUntilMounted();
    void stop();

    TempDir scratch_{"nvr-faulty-mount"};
    std::string backing_;
    std::string mountPoint_;
    FaultPlan plan_;
    std::string requestLog_;
    pid_t server_ = -1;
};

}  // namespace nvrtest
