// Finds an image's mapfile and turns it into the image's unread ranges.
#include "image_map.h"

#include <filesystem>

#include "command_error.h"
#include "rescue/mapfile.h"

namespace nvrdisk {
namespace {

// Returns the first name that exists, or an empty string when none does; an error while checking
// counts as absent rather than throwing.
std::string firstExisting(const std::vector<std::string>& names) {
    std::error_code ignored;
    for (const std::string& name : names)
        if (std::filesystem::exists(name, ignored)) return name;
    return {};
}

// Any status other than Finished counts as unread; mergedRanges combines the ranges before they
// are returned.
std::vector<platform::ByteRange> unreadRanges(const rescue::RescueMap& map) {
    std::vector<platform::ByteRange> unread;
    for (const rescue::Block& block : map.blocks())
        if (block.status != rescue::BlockStatus::Finished) unread.push_back({block.position, block.size});
    return platform::mergedRanges(std::move(unread));
}

// Whether the map marks everything from `from` to `to` unread.
bool unreadBeyond(const std::vector<platform::ByteRange>& unread, uint64_t from, uint64_t to) {
    // Example: image 1000 bytes, map 1500, last unread range at 800 of length 700; 800 <= 1000 and
    // 1500 >= 1500, so true. A map no larger than the image fails from < to.
    return from < to && !unread.empty() && unread.back().offset <= from && unread.back().offset + unread.back().length >= to;
}

// GNU ddrescue leaves an image short when it stopped before the end; holes up to the map's size
// read as the zeros the map marks unread.
std::string shortImageHint(const std::string& image, uint64_t mapBytes) {
    return "everything beyond the image's end is unread, as when a rescue stopped early; extend the image with holes "
           "to examine it: truncate -s " + std::to_string(mapBytes) + " " + image;
}

}  // namespace

uint64_t ImageMap::unreadBytes() const {
    uint64_t bytes = 0;
    for (const platform::ByteRange& range : unread) bytes += range.length;
    return bytes;
}

std::vector<std::string> mapfileNamesBeside(const std::string& image) {
    std::vector<std::string> names = {image + ".map"};
    const std::filesystem::path path(image);
    // disk1.img gives disk1.img.map, then disk1.map; a name without an extension gives only
    // IMAGE.map.
    if (path.has_extension()) names.push_back(std::filesystem::path(path).replace_extension(".map").string());
    return names;
}

ImageMap mapOfImage(const std::string& image, uint64_t imageBytes, const std::string& given) {
    ImageMap found;
    // A given mapfile is not looked for beforehand; loadMapfile decides whether it exists.
    found.mapfile = given.empty() ? firstExisting(mapfileNamesBeside(image)) : given;
    if (found.mapfile.empty()) return found;
    std::string error;
    const auto map = rescue::loadMapfile(found.mapfile, error);
    // A null map with no error text is taken to mean the file is missing.
    if (!map && error.empty()) throw CommandError("the mapfile " + found.mapfile + " does not exist");
    if (!map) throw CommandError("the mapfile " + found.mapfile + " cannot be used: " + error);
    // Computed before the size check so the error can tell a short image from a mismatched map.
    found.unread = unreadRanges(*map);
    if (map->size() != imageBytes) {
        throw CommandError("the mapfile " + found.mapfile + " covers " + std::to_string(map->size()) +
                           " bytes, but the image " + image + " has " + std::to_string(imageBytes) + ": " +
                           (unreadBeyond(found.unread, imageBytes, map->size()) ? shortImageHint(image, map->size())
                                                                                 : "is it the mapfile of another image?"));
    }
    return found;
}

}  // namespace nvrdisk
