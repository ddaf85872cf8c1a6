/*
 * Checks the bounds of random_range and that each thread draws from a generator of its own. The
 * draws are random, so the limits are set wide enough that a chance failure is negligible.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <thread>

#include "framework/stdext/random.h"

namespace {

TEST(Random, RangeIncludesBothEndsInEitherOrder)
{
    std::array<int, 5> seen{};
    for (int i = 0; i < 2000; ++i) {
        const int32_t value = stdext::random_range(7, 3);
        ASSERT_GE(value, 3);
        ASSERT_LE(value, 7);
        ++seen[value - 3];
    }
    // 2000 draws over five values average 400 each with a standard deviation of about 18, so 250
    // lies far outside normal scatter.
    for (const int count : seen)
        EXPECT_GT(count, 250) << "each of five values should come about 400 times";
    EXPECT_EQ(stdext::random_range(5, 5), 5);
}

TEST(Random, FullRangeAndExtremes)
{
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    bool negative = false;
    bool positive = false;
    for (int i = 0; i < 64; ++i) {
        // The span holds 2^32 values, one more than 32 bits can count.
        const int32_t value = stdext::random_range(hi, lo);
        negative |= value < 0;
        positive |= value >= 0;
    }
    EXPECT_TRUE(negative && positive);
    EXPECT_EQ(stdext::random_range(hi, hi), hi);
    EXPECT_EQ(stdext::random_range(lo, lo), lo);
}

TEST(Random, EachThreadHasItsOwnGenerator)
{
    const std::mt19937* mainGenerator = &stdext::random_generator();
    EXPECT_EQ(mainGenerator, &stdext::random_generator());
    const std::mt19937* other = nullptr;
    std::thread([&] { other = &stdext::random_generator(); }).join();
    // Only the addresses are compared; the other generator ended with its thread and must not be
    // read.
    EXPECT_NE(other, mainGenerator);
}

} // namespace
