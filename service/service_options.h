// The command line of halvex: --runtime-dir DIR, --group NAME, --admin-group NAME.
#pragma once

#include <optional>
#include <string>

namespace halvex {

struct ServiceOptions {
    std::string runtimeDirectory;  // empty: $NVRDISK_RUNTIME_DIR or /run/halvex
    std::string group = "nvrdisk";       // members list drives and read NVR disks
    std::string adminGroup = "disk";     // members may also copy, format and read other drives
    bool groupNamed = false;             // given on the command line: it must exist
    bool adminGroupNamed = false;
    bool help = false;
    bool version = false;
};

// Nothing when an argument is unknown or lacks its value; `error` then says which.
std::optional<ServiceOptions> parseOptions(int argc, char** argv, std::string& error);
extern const char* const kUsage;

}  // namespace halvex
