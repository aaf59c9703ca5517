// Which recordings of a whole-disk export hold nothing of the selection: their channels against
// --channel, their frame time spans against --from/--to, absolute or as a time of day on the day
// of the recording's first frame.
#include "export_selection.h"

#include <gtest/gtest.h>

namespace nvrdisk {
namespace {

// kEight is kDay plus eight hours; the time-of-day cases count from the start of that day, the day
// of the first frame.
constexpr uint64_t kDay = 20523ull * 86400000;  // 2026-03-11 00:00:00.000
constexpr uint64_t kEight = kDay + 8ull * 3600000;  // 08:00:00

// Each channel gets 10 frames between the given first and last frame times.
nvrmedia::PayloadSummary summaryOf(std::vector<std::tuple<int, uint64_t, uint64_t>> channels) {
    nvrmedia::PayloadSummary summary;
    for (const auto& [channel, first, last] : channels) {
        auto& facts = summary.channels[channel];
        facts.frames = 10;
        facts.firstTimeMs = first;
        facts.lastTimeMs = last;
    }
    return summary;
}

TEST(ExportSelectionTest, ARecordingOutsideTheChannelOrTimeWindowIsPassedOver) {
    // Channel 1 runs from kEight to kEight + 24 s, and channel 2 from kEight + 1 s to kEight + 20
    // s.
    const auto twoChannels = summaryOf({{1, kEight, kEight + 24000}, {2, kEight + 1000, kEight + 20000}});
    struct Case {
        const char* name;
        ExportOptions options;
        bool nothing;
    };
    auto options = [](std::optional<int> channel, std::optional<uint64_t> from, std::optional<uint64_t> to,
                      std::optional<uint32_t> fromOfDay = {}, std::optional<uint32_t> toOfDay = {}) {
        ExportOptions chosen;
        chosen.format = ExportFormat::Mp4;
        chosen.channel = channel;
        chosen.fromMs = from;
        chosen.toMs = to;
        chosen.fromTimeOfDayMs = fromOfDay;
        chosen.toTimeOfDayMs = toOfDay;
        return chosen;
    };
    // Bounds are inclusive, so a window starting at the last frame's time selects it. With a
    // channel chosen, only that channel's span counts: channel 2, ending at +20000, misses a
    // window from +21000 although channel 1 reaches +24000.
    const Case cases[] = {
        {"no selection", options({}, {}, {}), false},
        {"a channel it holds", options(2, {}, {}), false},
        {"a channel it lacks", options(3, {}, {}), true},
        {"a window over its frames", options({}, kEight + 5000, kEight + 6000), false},
        {"a window after its frames", options({}, kEight + 25000, {}), true},
        {"a window before its frames", options({}, {}, kEight - 1), true},
        {"the window touches the last frame", options({}, kEight + 24000, {}), false},
        {"channel 2 ends before the window", options(2, kEight + 21000, {}), true},
        {"a time of day inside", options({}, {}, {}, 8 * 3600000 + 10000, {}), false},
        {"a time of day after", options({}, {}, {}, 9 * 3600000, {}), true},
    };
    for (const Case& test : cases) EXPECT_EQ(selectsNothing(test.options, twoChannels), test.nothing) << test.name;
    // A summary with no frames selects nothing, even for a channel with no window.
    EXPECT_TRUE(selectsNothing(options(1, {}, {}), nvrmedia::PayloadSummary{})) << "no frames at all";
}

}  // namespace
}  // namespace nvrdisk
