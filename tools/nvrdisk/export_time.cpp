// Converts between recorder-clock milliseconds and calendar text with the proleptic Gregorian
// calendar (days counted from 1970-01-01), so no time zone or C library clock is involved.
#include "export_time.h"

#include <cstdio>
#include <regex>

namespace nvrdisk {
namespace {

struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

// Days from 1970-01-01 to the date (years of 400 days cycles, March-based months).
int64_t daysFromCivil(CivilDate date) {
    const int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate civilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

unsigned daysInMonth(int64_t year, unsigned month) {
    static const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

struct Clock {
    unsigned hour, minute, second, millisecond;
};

// Every pattern takes year, month, day, hour, minute, second and millisecond; the compact one
// leaves the milliseconds unused.
std::string format(uint64_t timeMs, const char* pattern) {
    const CivilDate date = civilFromDays(static_cast<int64_t>(timeMs / kMillisecondsPerDay));
    const uint64_t ofDay = timeMs % kMillisecondsPerDay;
    char text[64];
    std::snprintf(text, sizeof text, pattern, static_cast<long long>(date.year), date.month, date.day,
                  static_cast<unsigned>(ofDay / 3'600'000), static_cast<unsigned>(ofDay / 60'000 % 60),
                  static_cast<unsigned>(ofDay / 1000 % 60), static_cast<unsigned>(ofDay % 1000));
    return text;
}

}  // namespace

std::optional<ExportTime> parseExportTime(const std::string& text) {
    static const std::regex form(R"(^(?:(\d{4})-(\d{2})-(\d{2})[ T])?(\d{2}):(\d{2}):(\d{2})(?:\.(\d{3}))?$)");
    std::smatch match;
    if (!std::regex_match(text, match, form)) return std::nullopt;
    const auto number = [&](size_t group) { return static_cast<unsigned>(std::stoul(match[group].str())); };
    const Clock clock{number(4), number(5), number(6), match[7].matched ? number(7) : 0};
    if (clock.hour > 23 || clock.minute > 59 || clock.second > 59) return std::nullopt;
    const uint32_t ofDay = ((clock.hour * 60 + clock.minute) * 60 + clock.second) * 1000 + clock.millisecond;
    if (!match[1].matched) return ExportTime{std::nullopt, ofDay};
    const CivilDate date{number(1), number(2), number(3)};
    if (date.year < 1970 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > daysInMonth(date.year, date.month))
        return std::nullopt;
    return ExportTime{static_cast<uint64_t>(daysFromCivil(date)) * kMillisecondsPerDay + ofDay, std::nullopt};
}

const char* exportTimeForms() {
    return "\"2026-03-11 08:00:05\", \"2026-03-11T08:00:05\" or \"08:00:05\" (that time on the day of the "
           "recording's first frame), each optionally with milliseconds \".250\"";
}

uint64_t onDayOf(uint64_t dayOfMs, uint32_t timeOfDayMs) {
    return dayOfMs / kMillisecondsPerDay * kMillisecondsPerDay + timeOfDayMs;
}

std::string formatFrameTime(uint64_t timeMs) {
    return format(timeMs, "%04lld-%02u-%02u %02u:%02u:%02u.%03u");
}

std::string compactFrameTime(uint64_t timeMs) {
    return format(timeMs, "%04lld%02u%02u-%02u%02u%02u");
}

}  // namespace nvrdisk
