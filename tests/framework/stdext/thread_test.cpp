/*
 * Checks that the main thread has id 0 and that other threads are numbered from 1 in the order
 * they ask.
 */
#include <gtest/gtest.h>

#include <thread>

#include "framework/stdext/thread.h"

TEST(ThreadId, MainThreadIsZeroAndOthersCountUp)
{
    EXPECT_EQ(stdext::getThreadId(), 0);
    EXPECT_EQ(g_mainThreadId.load(), 0);
    EXPECT_EQ(g_eventThreadId.load(), -1);

    int16_t first = -1;
    int16_t second = -1;
    // Joined before the next thread starts, which fixes the order of the two ids.
    std::thread([&] { first = stdext::getThreadId(); }).join();
    std::thread([&] { second = stdext::getThreadId(); }).join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}
