// How this process reaches the disks: directly (it may open the first drive, as the client
// library decides) or through the disk service, and whether the service answers.
#pragma once

#include <cerrno>
#include <string>

#include "command_error.h"

namespace nvrdisk {

// What opening drive 0 for reading found, the test the client library makes for its mode.
struct DriveZero {
    std::string path;  // where drive 0 was looked for: /dev/sda, or PhysicalDrive0 of --devices
    int error = 0;     // 0 when it opens; ENOENT when it does not exist; else why it did not open

    bool opens() const { return error == 0; }
    bool missing() const { return error == ENOENT; }
    bool refused() const { return error == EACCES || error == EPERM; }
    // Why calls go to the service: drive 0 is missing, this user may not open it, or it is no
    // drive at all.
    std::string whyNotDirect() const;
};

struct DiskAccess {
    DriveZero driveZero;          // opens: calls run in this process
    bool serviceAnswers = false;  // a full registration with the service succeeded
    std::string socketPath;       // where the service's command socket is looked for
};

// Opens drive 0 for reading as the client library does to choose its mode.
DriveZero checkDriveZero();
DiskAccess checkDiskAccess();
// Throws CommandError saying why the drives are not used directly, that the service is not
// running and how to start it, when neither way is open.
void requireDiskAccess();
// That error, for a caller that has already found neither way open.
CommandError noDiskAccess(const DriveZero& driveZero, const std::string& socketPath);

}  // namespace nvrdisk
