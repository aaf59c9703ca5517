/*
 * Turns a RescueProgress snapshot into the multi-line status text. Byte counts are scaled to
 * decimal units, durations are split into days, hours, minutes and seconds, and the rescued share
 * is shown as a percentage. These are set out as rows of label/value columns, followed by the time
 * since the last good read and a line naming the phase, pass and direction. formatProgress builds
 * the whole text, and describePhase supplies its last line.
 */
#include <cstdio>
#include <string>

#include "rescue/rescue_engine.h"

namespace rescue {

namespace {

// Sizes as a drive's label gives them: decimal units, at most five digits.
std::string bytes(double value, const char* suffix = "") {
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    size_t unit = 0;
    // Divides by 1000 until the value is under 100000 or the largest unit is reached; 1234567
    // becomes 1234.567 and prints as "1235 kB", since %.0f rounds.
    while (value >= 100000 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.0f %s%s", value, units[unit], suffix);
    return text;
}

std::string duration(std::chrono::seconds time) {
    if (time.count() < 0)
        return "unknown";
    int64_t s = time.count();
    // A day or more drops the seconds: 90061 s gives days 1, hours 25 % 24 = 1, minutes 1501 % 60
    // = 1 and prints "1d 1h 1m".
    int64_t days = s / 86400, hours = s / 3600 % 24, minutes = s / 60 % 60, secs = s % 60;
    char text[64];
    if (days)
        std::snprintf(text, sizeof text, "%lldd %lldh %lldm", (long long)days, (long long)hours, (long long)minutes);
    else if (hours)
        std::snprintf(text, sizeof text, "%lldh %lldm %llds", (long long)hours, (long long)minutes, (long long)secs);
    else if (minutes)
        std::snprintf(text, sizeof text, "%lldm %llds", (long long)minutes, (long long)secs);
    else
        std::snprintf(text, sizeof text, "%llds", (long long)secs);
    return text;
}

std::string percentRescued(const MapTotals& totals) {
    // The total is the sum of all five statuses; an empty map reports 100.00% instead of dividing
    // by zero, and 750 finished of 1000 gives "75.00%".
    uint64_t size = totals.nonTried + totals.nonTrimmed + totals.nonScraped + totals.badSector + totals.finished;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", size ? 100.0 * double(totals.finished) / double(size) : 100.0);
    return text;
}

// One line of label/value pairs in columns; the third pair may be empty.
std::string row(const std::string& label1, const std::string& value1, const std::string& label2,
                const std::string& value2, const std::string& label3, const std::string& value3) {
    char text[256];
    // An empty third label selects the two-column layout, and value3 is then ignored.
    if (label3.empty())
        std::snprintf(text, sizeof text, "%12s %10s, %12s %10s\n", label1.c_str(), value1.c_str(), label2.c_str(),
                      value2.c_str());
    else
        std::snprintf(text, sizeof text, "%12s %10s, %12s %10s, %15s %12s\n", label1.c_str(), value1.c_str(),
                      label2.c_str(), value2.c_str(), label3.c_str(), value3.c_str());
    return text;
}

const char* direction(bool backward) {
    return backward ? "(backwards)" : "(forwards)";
}

}  // namespace

std::string describePhase(const RescueProgress& progress) {
    std::string pass = std::to_string(progress.pass);
    // Copying and Retrying show the pass number, Filling, Generating and Finished show no
    // direction, and any value outside the cases gives an empty string.
    switch (progress.phase) {
    case Phase::Copying:
        return "Copying non-tried blocks... Pass " + pass + " " + direction(progress.backward);
    case Phase::Trimming:
        return std::string("Trimming failed blocks... ") + direction(progress.backward);
    case Phase::Scraping:
        return std::string("Scraping failed blocks... ") + direction(progress.backward);
    case Phase::Retrying:
        return "Retrying bad sectors... Retry " + pass + " " + direction(progress.backward);
    case Phase::Filling:
        return "Filling blocks...";
    case Phase::Generating:
        return "Generating approximate map...";
    case Phase::Finished:
        return "Finished";
    }
    return "";
}

std::string formatProgress(const RescueProgress& p) {
    const MapTotals& t = p.totals;
    std::string text;
    text += row("ipos:", bytes(double(p.position)), "non-trimmed:", bytes(double(t.nonTrimmed)),
                "current rate:", bytes(p.currentRate, "/s"));
    text += row("opos:", bytes(double(p.position)), "non-scraped:", bytes(double(t.nonScraped)),
                "average rate:", bytes(p.averageRate, "/s"));
    text += row("non-tried:", bytes(double(t.nonTried)), "bad-sector:", bytes(double(t.badSector)),
                "run time:", duration(p.runTime));
    text += row("rescued:", bytes(double(t.finished)), "bad areas:", std::to_string(t.badAreas),
                "remaining time:", duration(p.timeLeft));
    // The fifth row passes an empty third pair, so it prints only two columns.
    text += row("pct rescued:", percentRescued(t), "read errors:", std::to_string(p.readErrors), "", "");
    text += "time since last successful read: " + duration(p.sinceLastGoodRead) + "\n";
    text += describePhase(p) + "\n";
    return text;
}

}  // namespace rescue
