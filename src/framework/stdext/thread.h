#pragma once

#include <atomic>
#include <cstdint>

namespace stdext {

// Small per-thread id from a process-wide counter: the first thread to ask
// (the main thread, asked by a static initialiser) gets 0. Ids are never reused.
int16_t getThreadId();

} // namespace stdext

// The main thread's id is fixed before start-up. The event (logic) thread and
// the only thread allowed into Lua are -1 outside the run loop. They are read
// from every thread, hence atomic.
extern std::atomic<int16_t> g_mainThreadId;
extern std::atomic<int16_t> g_eventThreadId;
extern std::atomic<int16_t> g_luaThreadId;
