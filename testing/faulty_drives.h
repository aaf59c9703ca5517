// Faulty drives in a device directory, for tests whose drives are opened by number (the disk
// library in the test's own process, nvrdisk, halvex): the image of drive N lives in a backing
// directory served by a FaultyMount, and the entry PhysicalDrive<N> is a link to the served file.
#pragma once

#include <cstdint>
#include <string>

#include "disk_image_builder.h"
#include "drive_faults.h"
#include "faulty_mount.h"

namespace nvrtest {

class FaultyDrives {
public:
    // Mounts a file system of its own (logging its read requests to `requestLog` when given);
    // drives are linked into `devices`.
    explicit FaultyDrives(DeviceDirectory devices, std::string requestLog = {});

    // Builds drive N's image in the backing directory, then links it into the device directory
    // (one arrival, as DeviceDirectory's entries appear). BuiltDisk::path is the entry.
    BuiltDisk addDisk(int number, const DiskPlan& plan, const DriveFaults& faults);
    void addBlank(int number, uint64_t sizeBytes, const DriveFaults& faults);
    // Moves drive N's existing image out of the device directory into the backing directory and
    // puts the link in its place (a removal, then an arrival).
    void takeOver(int number, const DriveFaults& faults);
    // New faults for drive N; handles opened afterwards take them.
    void setFaults(int number, const DriveFaults& faults);
    // The image itself, read and written without faults (to prepare or check its bytes).
    std::string imagePath(int number) const { return images_.entryPath(number); }
    FaultyMount& mount() { return mount_; }

private:
    static std::string imageName(int number) { return "PhysicalDrive" + std::to_string(number); }
    void linkIn(int number, const DriveFaults& faults);

    DeviceDirectory devices_;
    TempDir backing_{"nvr-faulty-images"};
    DeviceDirectory images_{backing_.path()};
    FaultyMount mount_;
};

}  // namespace nvrtest
