// `nvrdisk status`: whether the drives are used directly or through the disk service, and
// whether the service answers.
#include <iostream>

#include "command_error.h"
#include "commands.h"
#include "device_directory_option.h"
#include "service_check.h"

namespace nvrdisk {

void showStatus() {
    const DiskAccess access = checkDiskAccess();
    std::cout << "drives   " << currentDeviceDirectory() << "\n"
              << "mode     "
              << (access.driveZero.opens()
                      ? "direct (this user opens the drives itself)"
                      : "service (" + access.driveZero.whyNotDirect() + "; calls go to the disk service)")
              << "\n"
              << "service  " << (access.serviceAnswers ? "answers at " : "not running (no answer at ")
              << access.socketPath << (access.serviceAnswers ? "" : ")") << "\n";
    if (!access.driveZero.opens() && !access.serviceAnswers) throw noDiskAccess(access.driveZero, access.socketPath);
}

}  // namespace nvrdisk
