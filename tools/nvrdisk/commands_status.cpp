// `nvrdisk status`: whether the drives are used directly or through the disk service, and
// whether the service answers.
#include <iostream>

#include "command_error.h"
#include "commands.h"
#include "device_directory_option.h"
#include "service_check.h"

namespace nvrdisk {

namespace {

// Any answer other than Answers or Refused is reported as not running.
std::string serviceLine(const DiskAccess& access) {
    switch (access.service) {
    case ServiceAnswer::Answers: return "answers at " + access.socketPath;
    case ServiceAnswer::Refused: return "does not admit this user (at " + access.socketPath + ")";
    default: return "not running (no answer at " + access.socketPath + ")";
    }
}

}  // namespace

// The three lines are always printed. The command fails only when this user cannot open the drives
// directly and the service refuses the user or does not answer.
void showStatus() {
    const DiskAccess access = checkDiskAccess();
    std::cout << "drives   " << currentDeviceDirectory() << "\n"
              << "mode     "
              << (access.driveZero.opens()
                      ? "direct (this user opens the drives itself)"
                      : "service (" + access.driveZero.whyNotDirect() + "; calls go to the disk service)")
              << "\n"
              << "service  " << serviceLine(access) << "\n";
    // Direct access is enough, whatever the service answers.
    if (access.driveZero.opens()) return;
    if (access.service == ServiceAnswer::Refused) throw notAdmitted(access.socketPath);
    if (!access.serviceAnswers()) throw noDiskAccess(access.driveZero, access.socketPath);
}

}  // namespace nvrdisk
