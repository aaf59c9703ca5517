// Channel and start time make names a person can sort and find footage by; the index file's stem
// stays the name when the payload offers neither.
#include "output_names.h"

#include <cstdio>

#include "command_error.h"
#include "export_time.h"
#include "export_writer.h"

namespace nvrdisk {
namespace {

// Channel 2 gives "02"; numbers of three digits or more print in full.
std::string twoDigits(int channel) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", channel);
    return text;
}

std::string stemOf(const std::vector<int>& channels, std::optional<uint64_t> firstTimeMs,
                   const std::string& fallbackStem) {
    // A name needs both a channel and a first time; either one missing gives the fallback stem
    // unchanged.
    if (channels.empty() || !firstTimeMs) return fallbackStem;
    std::string stem = "ch";
    // Channels are joined in the order given: {1, 2} gives "ch01+02" before the time.
    for (size_t index = 0; index < channels.size(); ++index)
        stem += (index == 0 ? "" : "+") + twoDigits(channels[index]);
    return stem + "-" + compactFrameTime(*firstTimeMs);
}

}  // namespace

std::string OutputNames::claim(const std::vector<int>& channels, std::optional<uint64_t> firstTimeMs,
                               const std::string& fallbackStem, const std::string& extension) {
    const std::string stem = stemOf(channels, firstTimeMs, fallbackStem);
    std::string name = stem + "." + extension;
    // The third claim of "ch02-T.mp4" finds both it and "ch02-T-2.mp4" taken, so it gets
    // "ch02-T-3.mp4".
    for (int copy = 2; given_.count(name) != 0; ++copy) name = stem + "-" + std::to_string(copy) + "." + extension;
    given_.insert(name);
    return name;
}

std::string outputPathOf(const ExportTarget& target, const std::vector<int>& channels,
                         std::optional<uint64_t> firstTimeMs, const std::string& extension) {
    // A set path wins, and no name is claimed from the shared set.
    if (!target.path.empty()) return target.path;
    if (target.names == nullptr) throw CommandError("an export into a directory needs its names");
    const std::string name = target.names->claim(channels, firstTimeMs, target.fallbackStem, extension);
    // A slash is added only when the directory lacks one; an empty directory gives "/NAME".
    const bool slash = !target.directory.empty() && target.directory.back() == '/';
    return target.directory + (slash ? "" : "/") + name;
}

}  // namespace nvrdisk
