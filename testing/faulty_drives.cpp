// Places faulty drives: images in the backing directory, links to their served files in the
// device directory. Faults are set before the link appears, so no open sees the drive without them.
#include "faulty_drives.h"

#include <filesystem>
#include <system_error>

namespace nvrtest {

FaultyDrives::FaultyDrives(DeviceDirectory devices, std::string requestLog)
    : devices_(std::move(devices)), mount_(backing_.path(), {}, std::move(requestLog)) {}

BuiltDisk FaultyDrives::addDisk(int number, const DiskPlan& plan, const DriveFaults& faults) {
    BuiltDisk built = images_.addDisk(number, plan);
    linkIn(number, faults);
    built.path = devices_.entryPath(number);
    return built;
}

void FaultyDrives::addBlank(int number, uint64_t sizeBytes, const DriveFaults& faults) {
    images_.addBlank(number, sizeBytes);
    linkIn(number, faults);
}

void FaultyDrives::takeOver(int number, const DriveFaults& faults) {
    const std::string entry = devices_.entryPath(number);
    std::error_code error;
    std::filesystem::rename(entry, imagePath(number), error);
    if (error == std::errc::cross_device_link) {
        std::filesystem::copy_file(entry, imagePath(number));
        std::filesystem::remove(entry);
    } else if (error) {
        throw std::filesystem::filesystem_error("take over drive " + std::to_string(number), entry, error);
    }
    linkIn(number, faults);
}

void FaultyDrives::setFaults(int number, const DriveFaults& faults) { mount_.setFaults(imageName(number), faults); }

void FaultyDrives::linkIn(int number, const DriveFaults& faults) {
    setFaults(number, faults);
    devices_.addLink(number, mount_.servedPath(imageName(number)));
}

}  // namespace nvrtest
