/*
 * Gives each thread a small id on its first request and caches it per thread, so later calls skip
 * the shared counter.
 */
#include "thread.h"

#include <atomic>

namespace stdext {

namespace {
std::atomic<int16_t> threadIdCounter{-1};
thread_local int16_t currentThreadId = -1;
} // namespace

int16_t getThreadId()
{
    // fetch_add returns the old value, -1 at first, so the + 1 makes the first id 0.
    if (currentThreadId == -1)
        currentThreadId = static_cast<int16_t>(threadIdCounter.fetch_add(1, std::memory_order_relaxed) + 1);
    return currentThreadId;
}

} // namespace stdext

std::atomic<int16_t> g_mainThreadId{stdext::getThreadId()};
std::atomic<int16_t> g_eventThreadId{-1};
std::atomic<int16_t> g_luaThreadId{-1};
