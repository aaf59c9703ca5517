// The status display's lines carry every fact a technician reads off it.
#include <gtest/gtest.h>

#include "rescue/rescue_engine.h"

namespace rescue {
namespace {

// A copy in progress whose figures all differ, so each shows up under one label only; byte counts
// of a million or more read as whole MB and the rates as whole kB/s, while 512 and 4096 stay in
// bytes.
RescueProgress busyCopy() {
    RescueProgress p;
    p.phase = Phase::Copying;
    p.pass = 2;
    p.backward = true;
    p.position = 2874000000;
    p.totals.nonTried = 13603000000;
    p.totals.nonTrimmed = 0;
    p.totals.nonScraped = 512;
    p.totals.badSector = 4096;
    p.totals.finished = 2401000000;
    p.totals.badAreas = 3;
    p.readErrors = 17;
    p.currentRate = 21479000;
    p.averageRate = 21023000;
    p.runTime = std::chrono::seconds(35);
    p.sinceLastGoodRead = std::chrono::seconds(4);
    p.timeLeft = std::chrono::seconds(3725);
    return p;
}

TEST(FormatProgress, ShowsEveryFact) {
    std::string text = formatProgress(busyCopy());
    // 15.00% is the finished share of all five totals: 2401000000 of 16004004608 bytes, about
    // 0.15002.
    const char* expected[] = {
        "ipos:", "2874 MB",             // position
        "opos:",                        //
        "non-tried:", "13603 MB",       //
        "non-trimmed:", "0 B",          //
        "non-scraped:", "512 B",        //
        "bad-sector:", "4096 B",        //
        "rescued:", "2401 MB",          //
        "bad areas:", "3",              //
        "pct rescued:", "15.00%",       //
        "read errors:", "17",           //
        "current rate:", "21479 kB/s",  //
        "average rate:", "21023 kB/s",  //
        "run time:", "35s",             //
        "remaining time:", "1h 2m 5s",  //
        "time since last successful read:", "4s",
        "Copying non-tried blocks... Pass 2 (backwards)",
    };
    // Each fact may sit anywhere in the text, so the order and alignment of the lines are not
    // checked; a miss prints the whole text.
    for (const char* fact : expected)
        EXPECT_NE(text.find(fact), std::string::npos) << "no \"" << fact << "\" in\n" << text;
}

// A negative time left means it is not known, and 2 days 3 hours 4 minutes of run time must read
// as 2d 3h 4m.
TEST(FormatProgress, UnknownTimeLeftAndLongTimes) {
    RescueProgress p = busyCopy();
    p.timeLeft = std::chrono::seconds(-1);
    p.runTime = std::chrono::seconds(2 * 86400 + 3 * 3600 + 4 * 60);
    std::string text = formatProgress(p);
    EXPECT_NE(text.find("unknown"), std::string::npos) << text;
    EXPECT_NE(text.find("2d 3h 4m"), std::string::npos) << text;
}

// The pass appears only in the copying and retrying lines, and the direction appears in every line
// but Finished.
TEST(FormatProgress, PhaseLines) {
    struct Case {
        Phase phase;
        int pass;
        bool backward;
        const char* line;
    } cases[] = {
        {Phase::Copying, 1, false, "Copying non-tried blocks... Pass 1 (forwards)"},
        {Phase::Trimming, 1, false, "Trimming failed blocks... (forwards)"},
        {Phase::Scraping, 1, true, "Scraping failed blocks... (backwards)"},
        {Phase::Retrying, 3, false, "Retrying bad sectors... Retry 3 (forwards)"},
        {Phase::Finished, 1, false, "Finished"},
    };
    for (const Case& c : cases) {
        RescueProgress p;
        p.phase = c.phase;
        p.pass = c.pass;
        p.backward = c.backward;
        EXPECT_EQ(describePhase(p), c.line);
    }
}

// A default progress has every total at zero, and the share rescued is then expected as 100.00%
// rather than a failed division.
TEST(FormatProgress, EmptyDriveIsNotADivisionByZero) {
    std::string text = formatProgress(RescueProgress{});
    EXPECT_NE(text.find("100.00%"), std::string::npos) << text;
}

}  // namespace
}  // namespace rescue
