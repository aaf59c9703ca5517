// nvrdisk: lists, browses and reads NVR disks through the client library: directly when this user
// may open the drives, else through the disk service.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <string>

#include "command_error.h"
#include "commands.h"
#include "maintenance_commands.h"
#include "device_directory_option.h"
#include "export_arguments.h"
#include "image_option.h"
#include "result_names.h"
#include "protocol/constants.h"
#include "service_check.h"

namespace {

// Holds every parsed value; the command lambdas capture it by reference, so it must outlive the
// chosen run.
struct Arguments {
    std::string devices;
    nvrdisk::ImageArguments images;
    std::string rname;
    std::string path;
    bool json = false;
    bool all = false;  // export --all
    // -1 until probe's required N sets it.
    int drive = -1;
    // Only check assigns it; main returns it, so every other command ends with 0 when nothing
    // throws.
    int status = 0;  // the exit status of commands that answer with one (check)
    nvrdisk::ExportArguments exporting;
};

// Adds a command and remembers what to run when it is chosen.
CLI::App* addCommand(CLI::App& app, std::function<void()>& chosen, const std::string& name,
                     const std::string& description, std::function<void()> run) {
    CLI::App* command = app.add_subcommand(name, description);
    // Parsing only records the command. It runs later in main, after --image and --devices have
    // taken effect; run is moved into the callback, and chosen must outlive the app.
    command->callback([&chosen, run = std::move(run)] { chosen = run; });
    return command;
}

// Declared ahead because addCommands calls it before its definition below.
void addRecordingCommands(CLI::App& app, Arguments& arguments, std::function<void()>& chosen);

void addCommands(CLI::App& app, Arguments& arguments, std::function<void()>& chosen) {
    using namespace nvrdisk;
    addCommand(app, chosen, "list", "List NVR disks with their volumes, then the other drives", listDrives);
    addCommand(app, chosen, "ls", "List a directory (/N/V/dir/) or show one file (/N/V/dir/file)",
               [&arguments] { listDirectory(arguments.rname); })
        ->add_option("RNAME", arguments.rname, "Drive, volume, directory or file, e.g. /1/0/docs/")
        ->required();
    addCommand(app, chosen, "cat", "Write a file's bytes to standard output",
               [&arguments] { catFile(arguments.rname); })
        ->add_option("RNAME", arguments.rname, "File, e.g. /1/0/README.txt")
        ->required();
    CLI::App* dump = addCommand(app, chosen, "dump", "Copy a file, or a whole drive (/N/), to a local file",
                                [&arguments] { dumpToFile(arguments.rname, arguments.path); });
    dump->add_option("RNAME", arguments.rname, "File, or /N/ for all of drive N")->required();
    dump->add_option("FILE", arguments.path, "Local file to write (as FILE.part until every byte arrived; a failed read leaves only FILE.part)")->required();
    addCommand(app, chosen, "watch", "Print drives as they arrive and leave, until Ctrl-C", watchDrives);
    addCommand(app, chosen, "sample", "Write a sample device directory with NVR disk images",
               [&arguments] { writeSample(arguments.path); })
        ->add_option("DIR", arguments.path, "Directory to create or refill")
        ->required();
    CLI::App* check = addCommand(app, chosen, "check", "Check the frame check bytes of .264/.265 files",
                                 [&arguments] { arguments.status = checkVideos(arguments.path, arguments.json); });
    check->add_option("PATH", arguments.path, "A .264 or .265 file, or a directory searched depth first")
        ->required();
    check->add_flag("--json", arguments.json, "Machine-readable output");
    addRecordingCommands(app, arguments, chosen);
    addCommand(app, chosen, "status", "Say whether the drives are used directly or through the disk service", showStatus);
}

// Commands that reach no disk through the client library need neither drive access nor the service.
bool usesDisks(const CLI::App& app) {
    // Any name not listed here makes main demand disk access first.
    for (const char* name : {"sample", "check", "probe", "status"})
        if (app.got_subcommand(name)) return false;
    return true;
}

// export, info and probe: recordings and the recording library's drive probe.
void addRecordingCommands(CLI::App& app, Arguments& arguments, std::function<void()>& chosen) {
    using namespace nvrdisk;
    ExportArguments& exporting = arguments.exporting;
    CLI::App* exporter = addCommand(app, chosen, "export",
                                    "Write a recording to a file: its stream, one channel's H.264/H.265, or an MP4",
                                    [&exporting, &arguments] {
                                        if (arguments.all) exportWholeDisk(exporting);
                                        else exportRecording(exporting);
                                    });
    exporter->add_option("RNAME", exporting.rname,
                         "Index file of the recording, e.g. /1/0/record/ch1-20260311-080000.nvr; with --all, a drive /N/")
        ->required();
    exporter->add_option("FILE", exporting.path,
                         "Local file to write, - for standard output (as FILE.part until finished; FILE.sha256 "
                         "holds its SHA-256); with --all, a directory")
        ->required();
    exporter->add_flag("--all", arguments.all,
                       "Export every recording of drive RNAME into directory FILE in one pass over the disk, with "
                       "manifest.json and SHA256SUMS (the format: --format, else stream)");
    addExportOptions(*exporter, exporting);
    addCommand(app, chosen, "info", "Show a recording's times, lengths, units, index entries and what its payload holds",
               [&arguments] { showRecordingInfo(arguments.rname); })
        ->add_option("RNAME", arguments.rname, "Index file of the recording")
        ->required();
    addCommand(app, chosen, "probe", "Ask the recording library whether drive N carries a raw data area",
               [&arguments] { probeDrive(arguments.drive); })
        ->add_option("N", arguments.drive, "Drive number")
        ->required();
}

// The private device folder of --image in the re-executed run (removed when it goes), else null.
std::unique_ptr<nvrdisk::ImageFolder> servedImages(const Arguments& arguments, char** argv) {
    // The mapfile check comes first, so --mapfile without --image gets its own message instead of
    // silently doing nothing.
    if (!arguments.images.mapfiles.empty() && arguments.images.images.empty())
        throw nvrdisk::CommandError("--mapfile names the mapfile of an --image; give the image too");
    if (arguments.images.images.empty()) return nullptr;
    // --image fills the device directory itself, so an explicit one would conflict with it.
    if (!arguments.devices.empty())
        throw nvrdisk::CommandError("--image and --devices cannot be used together: --image makes the device directory itself");
    // In the first run this call does not return: it re-executes or throws.
    return nvrdisk::serveImages(arguments.images, argv);
}

int reportFailure(const nvrdisk::CommandError& failure) {
    // For kNotAllowed only the message is printed; other codes add the result name and its
    // sentence, and a failure without a code prints the message alone.
    if (failure.code() == protocol::kNotAllowed)  // the sentence names it in full
        std::fprintf(stderr, "nvrdisk: %s\n", failure.what());
    else if (failure.code())
        std::fprintf(stderr, "nvrdisk: %s: %s (%s)\n", nvrdisk::resultName(*failure.code()).c_str(), failure.what(),
                     nvrdisk::resultSentence(*failure.code()).c_str());
    else
        std::fprintf(stderr, "nvrdisk: %s\n", failure.what());
    // Every reported failure exits with 1, whatever its code.
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Lists, browses and reads the disks of network video recorders (NVR disks)."};
    // Lets main-app options such as --image also follow the command name.
    app.fallthrough();
    // Exactly one command must be given, and that command's callback sets chosen.
    app.require_subcommand(1);
    app.set_version_flag("--version", "nvrdisk " NVRDISK_VERSION, "Print the version and exit");
    Arguments arguments;
    std::function<void()> chosen;
    // An empty string means no --devices, which the later checks depend on.
    app.add_option("--devices", arguments.devices,
                   "Directory of drive files PhysicalDrive<N> (default: $NVRDISK_DEVICE_DIR, else /dev/sdX)");
    // allow_extra_args(false) makes each --image take one file; repeating the option adds drives
    // 2, 3 and so on in order.
    app.add_option("--image", arguments.images.images,
                   "A disk image, or the image of a rescued drive, read as drive 1 (given again: drives 2, 3, ...); "
                   "not with --devices")
        ->type_name("FILE")
        ->allow_extra_args(false);
    app.add_option("--mapfile", arguments.images.mapfiles,
                   "The mapfile of the i-th --image (default: IMAGE.map, else IMAGE without its extension and .map, "
                   "when one exists); reads of bytes it does not mark read fail as bad sectors")
        ->type_name("FILE")
        ->allow_extra_args(false);
    addCommands(app, arguments, chosen);
    nvrdisk::addCopyCommand(app, chosen);
    nvrdisk::addFormatCommand(app, chosen);
    nvrdisk::addRescueCommand(app, chosen);
    // Returns from main on a parse error, --help or --version, before any image or device work.
    CLI11_PARSE(app, argc, argv);
    try {
        // The library scanned its drives when it loaded, so --devices and --image must take
        // effect before the first call into it.
        const auto images = servedImages(arguments, argv);
        // At most one of these two steps acts, since servedImages rejected --devices with --image.
        if (!arguments.devices.empty()) nvrdisk::useDeviceDirectory(arguments.devices, argv);
        // sample, check, probe and status skip this, so they work without drive access or the
        // service.
        if (usesDisks(app)) nvrdisk::requireDiskAccess();
        chosen();
    } catch (const nvrdisk::CommandError& failure) {
        return reportFailure(failure);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "nvrdisk: %s\n", failure.what());
        return 1;
    }
    // The status that check set, else 0.
    return arguments.status;
}
