// The memory budget of large reads: shares cut to the per-read limit, a bounded wait for what
// others hold, and shares given back exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "read_budget.h"

namespace halvex {
namespace {

using namespace std::chrono_literals;

// Long enough never to expire on a loaded machine; a test only waits this long when it fails.
constexpr auto kPatience = 30s;

TEST(ReadBudget, SharesAreCutToThePerReadLimitAndTogetherStayWithinTheTotal) {
    ReadBudget budget({100, 60, 10ms});
    ReadBudget::Lease first = budget.reserve(80);
    EXPECT_EQ(first.size(), 60u) << "one read holds at most the per-read limit";
    ReadBudget::Lease second = budget.reserve(30);
    EXPECT_EQ(second.size(), 30u);
    {
        ReadBudget::Lease third = budget.reserve(20);
        EXPECT_EQ(third.size(), 10u) << "after the wait, what is free";
        EXPECT_EQ(budget.reserve(5).size(), 0u) << "nothing is free";
    }
    EXPECT_EQ(budget.available(), 10u);
    ReadBudget::Lease moved = std::move(first);
    EXPECT_EQ(budget.available(), 10u) << "a moved share is still held";
    moved = ReadBudget::Lease();
    second = ReadBudget::Lease();
    EXPECT_EQ(budget.available(), 100u) << "every share given back once";
}

TEST(ReadBudget, AReadThatFindsTooLittleFreeGetsItsShareWhenAnotherGivesItBack) {
    ReadBudget budget({100, 100, kPatience});
    auto held = std::make_unique<ReadBudget::Lease>(budget.reserve(100));
    ASSERT_EQ(held->size(), 100u);
    size_t granted = 0;
    std::thread waiting([&] { granted = budget.reserve(70).size(); });
    std::this_thread::sleep_for(50ms);  // most likely waiting by now; the result is the same either way
    held.reset();
    waiting.join();
    EXPECT_EQ(granted, 70u);
    EXPECT_EQ(budget.available(), 100u);
}

}  // namespace
}  // namespace halvex
