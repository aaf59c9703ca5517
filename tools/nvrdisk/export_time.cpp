// Converts between recorder-clock milliseconds and calendar text.
#include "export_time.h"

#include <cstdio>
#include <regex>

#include "nvrmedia/recorder_clock.h"

namespace nvrdisk {
namespace {

using nvrmedia::CivilDate;

struct Clock {
    unsigned hour, minute, second, millisecond;
};

// Every pattern takes year, month, day, hour, minute, second and millisecond; the compact one
// leaves the milliseconds unused.
std::string format(uint64_t timeMs, const char* pattern) {
    // Whole days come from integer division. For example, 90,000,000 ms is day 1 (1970-01-02) with
    // 3,600,000 ms left over, which formats as 01:00:00.000.
    const CivilDate date = nvrmedia::civilFromDays(static_cast<int64_t>(timeMs / kMillisecondsPerDay));
    const uint64_t ofDay = timeMs % kMillisecondsPerDay;
    char text[64];
    std::snprintf(text, sizeof text, pattern, static_cast<long long>(date.year), date.month, date.day,
                  static_cast<unsigned>(ofDay / 3'600'000), static_cast<unsigned>(ofDay / 60'000 % 60),
                  static_cast<unsigned>(ofDay / 1000 % 60), static_cast<unsigned>(ofDay % 1000));
    return text;
}

}  // namespace

std::optional<ExportTime> parseExportTime(const std::string& text) {
    // Groups 1 to 3 are the optional date, joined to the time by a space or "T". Groups 4 to 6 are
    // the time, and group 7 is the optional milliseconds.
    static const std::regex form(R"(^(?:(\d{4})-(\d{2})-(\d{2})[ T])?(\d{2}):(\d{2}):(\d{2})(?:\.(\d{3}))?$)");
    std::smatch match;
    if (!std::regex_match(text, match, form)) return std::nullopt;
    // Every group is a fixed count of digits, so stoul always gets a short run of digits to
    // convert.
    const auto number = [&](size_t group) { return static_cast<unsigned>(std::stoul(match[group].str())); };
    const Clock clock{number(4), number(5), number(6), match[7].matched ? number(7) : 0};
    // Hour 24 and second 60 are refused. Milliseconds need no check because three digits reach
    // only 999.
    if (clock.hour > 23 || clock.minute > 59 || clock.second > 59) return std::nullopt;
    // For example, 08:00:05.250 gives ((8*60+0)*60+5)*1000+250 = 28,805,250.
    const uint32_t ofDay = ((clock.hour * 60 + clock.minute) * 60 + clock.second) * 1000 + clock.millisecond;
    // Without a date, only the time of day is kept; onDayOf places it once a frame time is known.
    if (!match[1].matched) return ExportTime{std::nullopt, ofDay};
    const CivilDate date{number(1), number(2), number(3)};
    // Years before 1970 are refused because the result is unsigned milliseconds since 1970. The
    // day is checked against the month's length.
    if (date.year < 1970 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > nvrmedia::daysInMonth(date.year, date.month))
        return std::nullopt;
    return ExportTime{static_cast<uint64_t>(nvrmedia::daysFromCivil(date)) * kMillisecondsPerDay + ofDay, std::nullopt};
}

const char* exportTimeForms() {
    return "\"2026-03-11 08:00:05\", \"2026-03-11T08:00:05\" or \"08:00:05\" (that time on the day of the "
           "recording's first frame), each optionally with milliseconds \".250\"";
}

uint64_t onDayOf(uint64_t dayOfMs, uint32_t timeOfDayMs) {
    // Truncating to midnight and then adding: day 90,000,000 with 28,805,250 gives 86,400,000 +
    // 28,805,250 = 115,205,250.
    return dayOfMs / kMillisecondsPerDay * kMillisecondsPerDay + timeOfDayMs;
}

std::string formatFrameTime(uint64_t timeMs) {
    return format(timeMs, "%04lld-%02u-%02u %02u:%02u:%02u.%03u");
}

std::string compactFrameTime(uint64_t timeMs) {
    return format(timeMs, "%04lld%02u%02u-%02u%02u%02u");
}

}  // namespace nvrdisk
