// Names of the files of an export into a directory, so that no two recordings' files collide.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nvrdisk {

// Shared by every recording of one export; not for use from several threads at once.
class OutputNames {
public:
    // The name of a new file (without its directory): "ch02-20260311-080000.mp4" from the channel
    // and the first frame's time, "ch01+02+03+04-20260311-080000.mp4" for several channels,
    // "FALLBACK.EXT" when no channel or time is known; "-2", "-3"... before the extension when the name was given already.
    std::string claim(const std::vector<int>& channels, std::optional<uint64_t> firstTimeMs,
                      const std::string& fallbackStem, const std::string& extension);

private:
    std::set<std::string> given_;
};

}  // namespace nvrdisk
