// A map's blocks as short text ("0+10 10?90": position, status, size), so that test tables show
// the expected layout at a glance.
#pragma once

#include <string>

#include "rescue/mapfile.h"

namespace rescue {

inline std::string describe(const RescueMap& map) {
    std::string text;
    for (const Block& block : map.blocks()) {
        if (!text.empty()) text += ' ';
        text += std::to_string(block.position) + static_cast<char>(block.status) + std::to_string(block.size);
    }
    return text;
}

}  // namespace rescue
