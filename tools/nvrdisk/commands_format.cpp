// `nvrdisk format N`: shows the disk and the programs that have it open, asks, and formats it
// through TQHD_FormatHDDByRName with a progress bar per volume; Ctrl-C stops it.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "command_error.h"
#include "format.h"
#include "inventory.h"
#include "maintenance_commands.h"
#include "maintenance_status.h"
#include "platform/drive_users.h"
#include "progress_bar.h"
#include "protocol/constants.h"
#include "rname.h"
#include "service_check.h"
#include "library_handle.h"

namespace nvrdisk {
namespace {

// A value from kVolumeStart up to below kVolumeStep starts volume (value - kVolumeStart). A value
// from kVolumeStep up is a percent plus kVolumeStep. For example, 0x1000002 starts volume 2, and
// 0x2000032 is 50 percent.
constexpr int32_t kVolumeStart = 0x1000000;
constexpr int32_t kVolumeStep = 0x2000000;
// Room for the library's text naming the programs that have the disk open.
constexpr int kBusyTextSize = 1024;

struct FormatOptions {
    int drive = 0;
    bool yes = false;
    bool force = false;
};

// The service holds every listed drive open for its clients; it is not a program "using" the disk.
bool isDiskService(const platform::DriveUser& user) { return user.program == "halvex"; }

// Prints the name, size and volumes, then the programs holding the drive, leaving out this process
// and the disk service.
void describeDisk(int number, TQHDC_HANDLE disk) {
    const std::string prefix = drivePrefix(number);
    const char* device = TQHDC_GetDeviceInfoByRName(prefix.c_str(), 1);
    const std::string name = device != nullptr ? device : "";
    std::cout << "Drive " << number << ": NVR disk \"" << name << "\", "
              << humanSize(uint64_t(std::max<int64_t>(TQHDC_GetFileLength(disk), 0))) << "\n";
    const auto volumes = readVolumes(disk);
    for (size_t index = 0; index < volumes.size(); ++index) {
        std::cout << "  volume " << index << ": " << volumeKind(volumes[index]) << "\n";
    }
    std::cout << "Programs using it:";
    bool any = false;
    for (const platform::DriveUser& user : platform::driveUsers(number)) {
        if (user.processId == ::getpid() || isDiskService(user)) continue;
        std::cout << (any ? ", " : " ") << user.program << " (" << user.processId << ")";
        any = true;
    }
    std::cout << (any ? "\n" : " none\n");
}

void confirm(const FormatOptions& options) {
    if (options.yes) return;
    if (isatty(STDIN_FILENO) != 1) throw CommandError("not confirmed: pass --yes to format without asking");
    std::cerr << "Format drive " << options.drive << "? Everything on its volumes is lost. Type yes to go on: "
              << std::flush;
    std::string reply;
    // Only the exact reply "yes" goes on; "y", an empty reply or end of input cancel.
    if (!std::getline(std::cin, reply) || reply != "yes") throw CommandError("cancelled");
}

// One bar per volume: ext2 volumes report 10 to 100 percent by groups, the raw area 50 and 100.
int32_t watchFormat(WorkerWatch& watch, TQHDC_HANDLE job) {
    catchInterrupt();
    const bool live = isatty(STDERR_FILENO) == 1;
    std::unique_ptr<ProgressBar> bar;
    bool stopping = false;
    while (!watch.done()) {
        watch.waitForEvent(250);
        for (int32_t value : watch.takeProgress()) {
            if (value >= kVolumeStart && value < kVolumeStep) {
                // The previous volume's bar is closed at 100 before the next volume's bar starts.
                if (bar) bar->finish(100);
                std::cerr << "volume " << (value - kVolumeStart) << (live ? "\n" : ": formatting\n");
                bar = std::make_unique<ProgressBar>(100, live);
            } else if (value >= kVolumeStep && bar) {
                bar->update(uint64_t(value - kVolumeStep));
            }
        }
        if (interrupted() && !stopping) {
            stopping = true;
            TQHDC_Stop(job);
            std::cerr << "\nStopping at the next group...\n";
        }
    }
    // A failed or stopped format leaves the last bar at 0, not 100.
    if (bar) bar->finish(watch.result() == TQHD_OK ? 100 : 0);
    return watch.result();
}

void formatDrive(const FormatOptions& options) {
    const std::string prefix = drivePrefix(options.drive);
    const LibraryHandle disk(TQHDC_OpenHardDiskByRName(prefix.c_str()));
    if (!disk) throw CommandError("drive " + std::to_string(options.drive) + " is not a listed NVR disk");
    describeDisk(options.drive, disk.get());
    confirm(options);
    WorkerWatch watch(disk.get(), TQHD_EVENT_FORMAT_DONE);
    int32_t started = 1;
    // Starts empty, so a first byte that is not NUL means the library named the programs using the
    // disk.
    char busy[kBusyTextSize] = "";
    const LibraryHandle job(TQHDC_FormatHDDByRName(prefix.c_str(), &started, options.force ? 1 : 0, busy, sizeof busy));
    // An in-use refusal without names falls through to the generic "did not start" error below.
    if (started == TQHD_E_INUSE && busy[0] != '\0') {
        throw CommandError(std::string("programs use the disk: ") + busy + " (--force formats anyway)", started);
    }
    if (started == protocol::kNotAllowed) throw notAllowed("formatting a disk");
    if (started != TQHD_OK) throw CommandError("the format did not start", started);
    // Stop goes to the format's own handle when the library returned one, else to the disk's
    // handle.
    const int32_t result = watchFormat(watch, job ? job.get() : disk.get());
    if (result == protocol::kNotAllowed) throw notAllowed("formatting a disk");
    if (result != TQHD_OK) throw CommandError("the format failed", result);
    std::cout << "Formatted drive " << options.drive << ".\n";
}

}  // namespace

void addFormatCommand(CLI::App& app, std::function<void()>& chosen) {
    // Static for the same reason as in the copy command: the deferred call in `chosen` reads these
    // options after parsing.
    static FormatOptions options;
    CLI::App* command = app.add_subcommand("format", "Format an NVR disk in place: empty volumes, fresh raw data area");
    command->add_option("N", options.drive, "Drive number of a listed NVR disk")->required();
    command->add_flag("--yes", options.yes, "Do not ask before formatting");
    command->add_flag("--force", options.force, "Format even when programs registered on the disk use it");
    command->callback([&chosen] { chosen = [] { formatDrive(options); }; });
}

}  // namespace nvrdisk
