// Calendar arithmetic on the recorder's clock. Frame times are milliseconds since 1970-01-01 on
// the recorder's own wall clock (no zone), so a date is plain arithmetic on them with the
// proleptic Gregorian calendar: no time zone or C library clock is involved.
#pragma once

#include <cstdint>

namespace nvrmedia {

constexpr uint64_t kMillisecondsPerDay = 86'400'000;

struct CivilDate {
    int64_t year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
};

// Days from 1970-01-01 to the date, and back.
int64_t daysFromCivil(CivilDate date);
CivilDate civilFromDays(int64_t days);
unsigned daysInMonth(int64_t year, unsigned month);

}  // namespace nvrmedia
