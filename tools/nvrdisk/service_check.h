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

// What a registration with the disk service found.
enum class ServiceAnswer {
    Answers,     // every step worked
    NotRunning,  // nobody listens at the command socket, or the service broke off
    Refused,     // the service does not admit this user (the socket's permissions or its answer)
};

struct DiskAccess {
    DriveZero driveZero;  // opens: calls run in this process
    ServiceAnswer service = ServiceAnswer::NotRunning;
    std::string socketPath;  // where the service's command socket is looked for

    bool serviceAnswers() const { return service == ServiceAnswer::Answers; }
};

// Opens drive 0 for reading as the client library does to choose its mode.
DriveZero checkDriveZero();
DiskAccess checkDiskAccess();
// Throws CommandError saying why the drives are not used directly, that the service is not
// running and how to start it, when neither way is open.
void requireDiskAccess();
// That error, for a caller that has already found neither way open.
CommandError noDiskAccess(const DriveZero& driveZero, const std::string& socketPath);
// "the disk service at PATH does not admit user U: not in group G", with what to do about it.
CommandError notAdmitted(const std::string& socketPath);
// A request the service refused this user: "not allowed: WHAT ...".
CommandError notAllowed(const std::string& what);

}  // namespace nvrdisk
