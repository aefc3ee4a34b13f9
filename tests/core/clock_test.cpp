// The engine's one clock: wrapping readings, test clocks that put the one
// below back when they go, and nesting that replaces only what a test names.
#include "core/clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/threads.h"

namespace vexa {
namespace {

uint32_t g_fakeNow = 0;
uint32_t FakeNow() {
    return g_fakeNow;
}

TEST(Clock, DifferencesSurviveTheWrap) {
    {
        ScopedTestClock fake(Clock{FakeNow, {}});
        g_fakeNow = 0xFFFFFFF0u;
        uint32_t before = ClockNow();
        g_fakeNow = 0x10u;
        EXPECT_EQ(ClockNow() - before, 0x20u);
    }
    uint32_t a = ClockNow();
    ClockSleep(15);
    EXPECT_GE(ClockNow() - a, 10u);
}

TEST(Clock, AGuardPutsTheClockBelowItBack) {
    std::vector<uint32_t> outerSleeps, innerSleeps;
    {
        ScopedTestClock outer(
            Clock{[] { return 100u; }, [&](uint32_t ms) { outerSleeps.push_back(ms); }});
        EXPECT_EQ(ClockNow(), 100u);
        {
            // Only the time: the sleep stays the outer clock's.
            ScopedTestClock inner(Clock{[] { return 200u; }, {}});
            EXPECT_EQ(ClockNow(), 200u);
            ClockSleep(7);
        }
        EXPECT_EQ(ClockNow(), 100u);
        {
            // Only the sleep: the time stays the outer clock's.
            ScopedTestClock inner(Clock{{}, [&](uint32_t ms) { innerSleeps.push_back(ms); }});
            EXPECT_EQ(ClockNow(), 100u);
            ClockSleep(9);
        }
        ClockSleep(11);
    }
    EXPECT_EQ(outerSleeps, (std::vector<uint32_t>{7, 11}));
    EXPECT_EQ(innerSleeps, (std::vector<uint32_t>{9}));
    // Back on the real clock: it moves with real time, not stuck at a fake reading.
    const uint32_t a = ClockNow();
    platform::SleepMs(15);
    EXPECT_GE(ClockNow() - a, 10u);
}

}  // namespace
}  // namespace vexa
