// Writes the mapfile's text the way ddrescue lays it out, so its tools and its users read it as
// one of their own.
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "rescue/mapfile.h"

namespace rescue {
namespace {

// A heading line must stay one comment line: a line break in a file name given on the command
// line would otherwise start a line the parser reads as part of the map.
std::string oneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
}

std::string localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

}  // namespace

std::string formatMapfile(const RescueMap& map, const std::string& commandLine, const std::string& startTime,
                          const std::string& doing) {
    std::string text = "# Mapfile. Created by nvrdisk rescue\n";
    text += "# Command line: " + oneLine(commandLine) + "\n";
    text += "# Start time:   " + oneLine(startTime) + "\n";
    text += "# Current time: " + localTimeNow() + "\n";
    text += "# " + oneLine(doing) + "\n";
    text += "# current_pos  current_status  current_pass\n";
    char line[96];
    // A pass below 1 would make the map unreadable to ddrescue and to us.
    std::snprintf(line, sizeof line, "0x%08" PRIX64 "     %c               %d\n", map.currentPosition,
                  static_cast<char>(map.phase), map.pass < 1 ? 1 : map.pass);
    text += line;
    text += "#      pos        size  status\n";
    text.reserve(text.size() + map.blocks().size() * 30);
    for (const Block& block : map.blocks()) {
        std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", block.position, block.size,
                      static_cast<char>(block.status));
        text += line;
    }
    return text;
}

}  // namespace rescue
