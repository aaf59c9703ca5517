// The mapfile of a rescued image (GNU ddrescue's format, as `nvrdisk rescue` writes it): which of
// the image's bytes were never read and only hold zeros.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/unread_ranges.h"

namespace nvrdisk {

struct ImageMap {
    std::string mapfile;                      // empty: none given and none beside the image
    std::vector<platform::ByteRange> unread;  // every range the map does not mark finished ('+')
    uint64_t unreadBytes() const;
};

// The names looked for beside IMAGE, in this order: IMAGE.map, then IMAGE without its extension
// and .map (disk1.img -> disk1.map).
std::vector<std::string> mapfileNamesBeside(const std::string& image);
// The map of an image of `imageBytes` bytes: `given` when not empty, else the first of the names
// beside it that exists. Throws CommandError when that mapfile cannot be read, is no mapfile or
// covers another size than the image.
ImageMap mapOfImage(const std::string& image, uint64_t imageBytes, const std::string& given);

}  // namespace nvrdisk
