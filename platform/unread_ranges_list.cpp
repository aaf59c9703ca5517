// The text of an unread list: "OFFSET LENGTH" lines in decimal bytes.
#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/unread_ranges.h"

namespace platform {
namespace {

bool readNumber(std::string_view& text, uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

std::optional<ByteRange> parseLine(std::string_view line) {
    ByteRange range;
    if (!readNumber(line, range.offset) || line.empty() || line.front() != ' ') return std::nullopt;
    line.remove_prefix(1);
    if (!readNumber(line, range.length) || !line.empty()) return std::nullopt;
    if (range.length == 0 || range.length > UINT64_MAX - range.offset) return std::nullopt;
    return range;
}

}  // namespace

std::vector<ByteRange> mergedRanges(std::vector<ByteRange> ranges) {
    std::erase_if(ranges, [](const ByteRange& range) { return range.length == 0; });
    for (ByteRange& range : ranges) range.length = std::min(range.length, UINT64_MAX - range.offset);
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::vector<ByteRange> joined;
    for (const ByteRange& range : ranges) {
        if (!joined.empty() && range.offset <= joined.back().offset + joined.back().length) {
            ByteRange& last = joined.back();
            last.length = std::max(last.offset + last.length, range.offset + range.length) - last.offset;
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

std::string formatUnreadRanges(std::span<const ByteRange> ranges) {
    std::string text;
    for (const ByteRange& range : ranges) text += std::to_string(range.offset) + " " + std::to_string(range.length) + "\n";
    return text;
}

std::optional<std::vector<ByteRange>> parseUnreadRanges(std::string_view text) {
    std::vector<ByteRange> ranges;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // a cut list is no list
        const auto range = parseLine(text.substr(0, end));
        if (!range) return std::nullopt;
        ranges.push_back(*range);
        text.remove_prefix(end + 1);
    }
    return mergedRanges(std::move(ranges));
}

}  // namespace platform
