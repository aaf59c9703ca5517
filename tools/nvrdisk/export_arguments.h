// The options of `nvrdisk export`, added to the command line and turned into ExportOptions in one
// place, for a single recording as for a whole disk.
#pragma once

#include <optional>
#include <string>

#include "recording_export.h"

namespace CLI {
class App;
}

namespace nvrdisk {

struct ExportArguments {
    std::string rname;
    std::string path;
    std::string format;  // empty: from the output's extension
    std::optional<int> channel;
    std::string from;
    std::string to;
};

// Adds --format, --channel, --from and --to.
void addExportOptions(CLI::App& exporter, ExportArguments& arguments);
// The options the arguments ask for; the format follows `outputPath`'s extension unless --format
// names one. Throws CommandError naming the accepted values for a value it cannot take.
ExportOptions exportOptionsOf(const ExportArguments& arguments, const std::string& outputPath);
// ".h264"/".264" -> h264, ".h265"/".265"/".hevc" -> h265, ".mp4" -> mp4, anything else -> stream.
ExportFormat formatOfExtension(const std::string& path);

}  // namespace nvrdisk
