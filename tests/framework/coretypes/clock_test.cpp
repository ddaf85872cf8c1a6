#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/timer.h"
#include "framework/stdext/time.h"

namespace {

// Nothing in this executable updates g_clock before this test does.
TEST(Clock, CacheIsZeroUntilTheFirstUpdate)
{
    while (g_clock.realMillis() == 0) {
        // The program has been running for less than a millisecond.
    }
    EXPECT_EQ(g_clock.micros(), 0);
    EXPECT_EQ(g_clock.millis(), 0);
    EXPECT_EQ(g_clock.seconds(), 0.0f);
    EXPECT_GT(g_clock.realMillis(), 0);

    g_clock.update();
    EXPECT_GT(g_clock.micros(), 0);
    const int64_t cached = g_clock.micros();
    EXPECT_EQ(g_clock.micros(), cached) << "reading the cache does not move it";
}

TEST(Clock, MillisAreTruncatedMicros)
{
    // Sample until a reading has a sub-millisecond part of at least half a
    // millisecond, where rounding and truncation differ.
    bool sawUpperHalf = false;
    for (int i = 0; i < 1000000 && !sawUpperHalf; ++i) {
        g_clock.update();
        const int64_t micros = g_clock.micros();
        ASSERT_EQ(g_clock.millis(), micros / 1000);
        ASSERT_EQ(g_clock.seconds(), static_cast<float>(micros) * 0.000001f);
        sawUpperHalf = micros % 1000 >= 500;
    }
    EXPECT_TRUE(sawUpperHalf);

    const int64_t before = stdext::millis();
    const int64_t micros = stdext::micros();
    const int64_t after = stdext::millis();
    EXPECT_LE(before, micros / 1000);
    EXPECT_GE(after, micros / 1000);
}

TEST(Timer, ElapsedFollowsTheProgramClock)
{
    Timer timer;
    const int64_t start = stdext::micros();
    while (stdext::micros() - start < 2500) {
    }
    EXPECT_GE(timer.elapsed_millis(), 2);
    timer.restart();
    EXPECT_LT(timer.elapsed_millis(), 2);
}

} // namespace
