// How nvrdisk reaches the drives: directly when it may open drive 0, else through the disk
// service; with neither, it says so and how to start the service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk_image_builder.h"
#include "run_process.h"

namespace nvrdisk {
namespace {

// What the device directory holds as drive 0.
enum class DriveZero { Readable, Missing, NoDevice, Unreadable };

struct AccessCase {
    const char* what;
    DriveZero driveZero;
    std::vector<std::string> arguments;
    bool succeeds;
    std::vector<std::string> lines;   // each appears in the output; "DRIVE0" stands for its path
    std::vector<std::string> absent;  // none of these does
};

void makeDriveZero(DriveZero kind, const std::string& devices) {
    const std::string path = devices + "/PhysicalDrive0";
    switch (kind) {
    case DriveZero::Missing:
        return;
    case DriveZero::NoDevice:  // neither a file nor a block device: no user opens it
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        return;
    case DriveZero::Readable:
    case DriveZero::Unreadable:
        nvrtest::DeviceDirectory(devices).addBlank(0, 1 << 20);
        if (kind == DriveZero::Unreadable) {
            ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        }
        return;
    }
}

std::string withDrivePath(std::string line, const std::string& devices) {
    const size_t at = line.find("DRIVE0");
    return at == std::string::npos ? line : line.replace(at, 6, devices + "/PhysicalDrive0");
}

// Runs nvrdisk on a device directory with that drive 0 and no service.
void runWithoutService(const AccessCase& c) {
    nvrtest::TempDir devices("nvrdisk-access");
    nvrtest::TempDir runtime("nvrdisk-runtime");  // no service listens here
    makeDriveZero(c.driveZero, devices.path());
    std::vector<std::string> arguments = {NVRDISK_PROGRAM, "--devices", devices.path()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = nvrtest::runProcess(arguments, {"NVRDISK_RUNTIME_DIR=" + runtime.path()});
    EXPECT_EQ(result.succeeded(), c.succeeds) << c.what << ": " << result.output;
    for (const std::string& line : c.lines)
        EXPECT_NE(result.output.find(withDrivePath(line, devices.path())), std::string::npos)
            << c.what << ": " << result.output;
    for (const std::string& text : c.absent)
        EXPECT_EQ(result.output.find(text), std::string::npos) << c.what << ": " << result.output;
}

TEST(NvrdiskAccess, StatusAndCommandsWithoutTheServiceSayWhichWayIsOpen) {
    const AccessCase cases[] = {
        {"status, drive 0 opens", DriveZero::Readable, {"status"}, true, {"mode     direct", "service  not running"}, {}},
        {"list, drive 0 opens", DriveZero::Readable, {"list"}, true, {"No drives attached"}, {}},
        {"status, no drive 0", DriveZero::Missing, {"status"}, false,
         {"mode     service (drive 0 does not exist (no DRIVE0)", "service  not running", "disk service is not running",
          "systemctl start halvex"},
         {"cannot open", "as root"}},
        {"list, no drive 0", DriveZero::Missing, {"list"}, false,
         {"drive 0 does not exist (no DRIVE0) and the disk service is not running", "sudo halvex"},
         {"cannot open", "as root"}},
        {"cat, no drive 0", DriveZero::Missing, {"cat", "/1/0/README.txt"}, false, {"systemctl start halvex"}, {}},
        {"status, drive 0 no device", DriveZero::NoDevice, {"status"}, false,
         {"mode     service (drive 0 cannot be opened (DRIVE0: No such device)", "service  not running"},
         {"does not exist", "as root"}},
        {"list, drive 0 no device", DriveZero::NoDevice, {"list"}, false,
         {"drive 0 cannot be opened (DRIVE0: No such device) and the disk service is not running"},
         {"does not exist", "as root"}},
        {"the check needs no disks", DriveZero::Missing, {"check", "/nonexistent.264"}, false, {}, {"disk service"}},
    };
    for (const AccessCase& c : cases) runWithoutService(c);
}

// The drive is there but its permissions keep this user out: running as root would help.
TEST(NvrdiskAccess, AnUnreadableDriveZeroIsToldApartFromAMissingOne) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a drive whatever its mode bits say";
    const AccessCase cases[] = {
        {"list, drive 0 unreadable", DriveZero::Unreadable, {"list"}, false,
         {"this user cannot open the drives (DRIVE0: Permission denied) and the disk service is not running",
          "or run nvrdisk as root"},
         {"does not exist"}},
        {"status, drive 0 unreadable", DriveZero::Unreadable, {"status"}, false,
         {"mode     service (this user cannot open the drives (DRIVE0: Permission denied)"}, {}},
    };
    for (const AccessCase& c : cases) runWithoutService(c);
}

}  // namespace
}  // namespace nvrdisk
