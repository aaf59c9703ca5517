// Reads the mapfile's text strictly: whatever ddrescue or we write is read, anything else is
// refused with the line that is wrong, so a damaged map never passes for a rescue's state.
#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rescue/mapfile.h"

namespace rescue {
namespace {

// Positions are file offsets, so they stay within what a signed 64-bit offset holds.
constexpr uint64_t kLargestPosition = INT64_MAX;

// '\r' counts as blank, so a line ending in CR LF still splits into the same words; '\n' never
// reaches here because lines are cut at it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The line's words; '#' at the start of a word starts a comment.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    size_t index = 0;
    while (index < line.size()) {
        if (isBlank(line[index])) {
            ++index;
            continue;
        }
        // Only a word that begins with '#' starts a comment; in "0x10#" the '#' stays in the word
        // and the number is refused.
        if (line[index] == '#') break;
        const size_t start = index;
        while (index < line.size() && !isBlank(line[index])) ++index;
        words.push_back(line.substr(start, index - start));
    }
    return words;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // INT_MAX is at least every base, so any other character fails the digit check in parseNumber.
    return INT_MAX;
}

// A number as C++ writes integer constants: 0x hexadecimal, leading-0 octal, else decimal.
std::optional<uint64_t> parseNumber(std::string_view word, uint64_t largest, std::string& problem) {
    uint64_t base = 10;
    std::string_view digits = word;
    // A lone "0" is decimal zero; "0x" with no digits leaves nothing and is refused; "08" is octal
    // and its 8 is refused.
    if (word.size() > 1 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    } else if (word.size() > 1 && word[0] == '0') {
        base = 8;
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        problem = "'" + std::string(word) + "' is not a number";
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = digitValue(c);
        if (static_cast<uint64_t>(digit) >= base) {
            problem = "'" + std::string(word) + "' is not a number";
            return std::nullopt;
        }
        // Checked before multiplying: value * base + digit stays within `largest` exactly when
        // value <= (largest - digit) / base. With INT64_MAX in decimal, 922337203685477580
        // followed by 8 is too large, and followed by 7 it is accepted.
        if (value > (largest - static_cast<uint64_t>(digit)) / base) {
            problem = "'" + std::string(word) + "' is too large";
            return std::nullopt;
        }
        value = value * base + static_cast<uint64_t>(digit);
    }
    return value;
}

// The pass is decimal whatever its leading zeros, and positive.
std::optional<int> parsePass(std::string_view word, std::string& problem) {
    uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') {
            problem = "pass '" + std::string(word) + "' is not a decimal number";
            return std::nullopt;
        }
        // Leading zeros do not switch to octal here: "010" is pass 10. The check after each digit
        // keeps value small enough that the next multiplication cannot overflow.
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > INT_MAX) {
            problem = "pass '" + std::string(word) + "' is too large";
            return std::nullopt;
        }
    }
    if (value == 0) {
        problem = "the pass must be 1 or more";
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<Phase> parsePhase(std::string_view word) {
    if (word.size() != 1) return std::nullopt;
    switch (word[0]) {
    // Filling and Generating are phases only; parseStatus refuses them as block statuses.
    case '?': case '*': case '/': case '-': case 'F': case 'G': case '+': return static_cast<Phase>(word[0]);
    default: return std::nullopt;
    }
}

std::optional<BlockStatus> parseStatus(std::string_view word) {
    if (word.size() != 1) return std::nullopt;
    switch (word[0]) {
    case '?': case '*': case '/': case '-': case '+': return static_cast<BlockStatus>(word[0]);
    default: return std::nullopt;
    }
}

// "pos phase pass"; maps of older versions leave the pass out.
bool readStatusLine(const std::vector<std::string_view>& words, RescueMap& map, std::string& problem) {
    if (words.size() < 2 || words.size() > 3) {
        problem = "the status line needs a position, a phase and a pass";
        return false;
    }
    const std::optional<uint64_t> position = parseNumber(words[0], kLargestPosition, problem);
    if (!position) return false;
    const std::optional<Phase> phase = parsePhase(words[1]);
    if (!phase) {
        problem = "unknown phase '" + std::string(words[1]) + "'";
        return false;
    }
    // Without a third word the pass is 1; the assignment inside the condition keeps the parsed
    // pass.
    std::optional<int> pass = 1;
    if (words.size() == 3 && !(pass = parsePass(words[2], problem))) return false;
    // The map changes only after every field has been read.
    map.currentPosition = *position;
    map.phase = *phase;
    map.pass = *pass;
    return true;
}

// "pos size status", starting where the blocks before end. Before the first block, the map is
// not tried: ddrescue reads such a map the same way.
bool readBlockLine(const std::vector<std::string_view>& words, RescueMap& map, std::string& problem) {
    if (words.size() != 3) {
        problem = "a block needs a position, a size and a status";
        return false;
    }
    const std::optional<uint64_t> position = parseNumber(words[0], kLargestPosition, problem);
    if (!position) return false;
    const std::optional<uint64_t> size = parseNumber(words[1], kLargestPosition, problem);
    if (!size) return false;
    const std::optional<BlockStatus> status = parseStatus(words[2]);
    if (!status) {
        problem = "unknown block status '" + std::string(words[2]) + "'";
        return false;
    }
    if (*size == 0) {
        problem = "a block of size 0";
        return false;
    }
    // Written as a subtraction so that position + size cannot wrap: position INT64_MAX - 10 with
    // size 11 is refused.
    if (*size > kLargestPosition - *position) {
        problem = "the block ends past the largest position";
        return false;
    }
    // map.size() is where the block before ended, because each block grows the map to its own end.
    const bool first = map.blocks().empty();
    if (*position < map.size()) {
        problem = "the block overlaps the one before";
        return false;
    }
    // A gap is allowed only before the first block; setSize fills it with a NonTried block.
    if (*position > map.size() && !first) {
        problem = "a gap between this block and the one before";
        return false;
    }
    // The grow step appends a NonTried block that mark() then recolours, merging it into the block
    // before when both have the same status.
    map.setSize(*position + *size);
    map.mark(*position, *size, *status);
    return true;
}

}  // namespace

// The text is cut at each '\n', and text after the last one is still read as a line. Line numbers
// count blank and comment lines too, and the first error ends the parse.
std::optional<RescueMap> parseMapfile(const std::string& text, std::string& error) {
    RescueMap map;
    bool statusRead = false;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lineNumber;
        const std::vector<std::string_view> words = wordsOf(std::string_view(text).substr(start, end - start));
        start = end + 1;
        // Blank and comment-only lines are skipped; the first line with words must be the status
        // line and every later one a block.
        if (words.empty()) continue;
        std::string problem;
        const bool read = statusRead ? readBlockLine(words, map, problem) : readStatusLine(words, map, problem);
        if (!read) {
            error = "line " + std::to_string(lineNumber) + ": " + problem;
            return std::nullopt;
        }
        statusRead = true;
    }
    // Text that is empty or holds only comments has no status line.
    if (!statusRead) {
        error = "no status line";
        return std::nullopt;
    }
    return map;
}

}  // namespace rescue
