// Times of the recorder's clock as the export command takes and shows them. Frame times are
// milliseconds since 1970 on the recorder's clock (local wall time without a zone), so a day is
// plain arithmetic on them: no time zone is involved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "nvrmedia/recorder_clock.h"

namespace nvrdisk {

using nvrmedia::kMillisecondsPerDay;

// A --from or --to value: a full date and time, or a time of day on the day of the recording's
// first frame (resolved once that frame is seen).
struct ExportTime {
    std::optional<uint64_t> absoluteMs;
    std::optional<uint32_t> timeOfDayMs;
};

// Reads "2026-03-11 08:00:05", "2026-03-11T08:00:05" or "08:00:05", each with an optional
// ".mmm"; nullopt for anything else (a field out of range included).
std::optional<ExportTime> parseExportTime(const std::string& text);
// The forms parseExportTime takes, for error messages.
const char* exportTimeForms();
// The time in milliseconds of `timeOfDayMs` on the day of `dayOfMs`.
uint64_t onDayOf(uint64_t dayOfMs, uint32_t timeOfDayMs);

// "2026-03-11 08:00:00.000"
std::string formatFrameTime(uint64_t timeMs);
// "20260311-080000", for file names.
std::string compactFrameTime(uint64_t timeMs);

}  // namespace nvrdisk
