// Parsing of halvex's few options.
#include "service_options.h"

namespace halvex {

const char* const kUsage =
    "usage: halvex [--runtime-dir DIR] [--group NAME] [--admin-group NAME]\n"
    "  Serves the disk library to local clients until SIGTERM or SIGINT.\n"
    "  --runtime-dir DIR   sockets, sections and the lock file (default $NVRDISK_RUNTIME_DIR or /run/halvex)\n"
    "  --group NAME        members may list drives and read NVR disks (default nvrdisk; the command\n"
    "                      socket is 0660 and belongs to this group)\n"
    "  --admin-group NAME  members may also copy, format, stop jobs and read other drives whole\n"
    "                      (default disk, the users the system lets write raw drives); root always may\n"
    "  --version           prints the version\n";

// Options may come in any order; a repeated option keeps its last value.
std::optional<ServiceOptions> parseOptions(int argc, char** argv, std::string& error) {
    ServiceOptions options;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        // Help and version only set flags and parsing goes on, so a later bad argument still
        // fails.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        // Anything not matched here fails, including a stray value without its option.
        if (argument != "--runtime-dir" && argument != "--group" && argument != "--admin-group") {
            error = "unknown argument: " + argument;
            return std::nullopt;
        }
        // Both a missing value and an empty one are refused. Any other next argument is taken as
        // the value, so "--group --admin-group" sets the group to "--admin-group".
        if (index + 1 >= argc || std::string(argv[index + 1]).empty()) {
            error = argument + " needs a value";
            return std::nullopt;
        }
        const std::string value = argv[++index];
        if (argument == "--group") {
            options.group = value;
            // Records that the group came from the command line, as apart from the default.
            options.groupNamed = true;
        } else if (argument == "--admin-group") {
            options.adminGroup = value;
            options.adminGroupNamed = true;
        } else {
            options.runtimeDirectory = value;
        }
    }
    return options;
}

}  // namespace halvex
